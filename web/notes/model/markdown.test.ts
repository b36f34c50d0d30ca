import { describe, expect, it } from 'vitest';
import { htmlToMarkdown } from './markdown';
import { renderMarkdownToHtml } from './markdownHtml';

const textOf = (html: string) => new DOMParser().parseFromString(html, 'text/html').body.textContent ?? '';
// The renderer percent-encodes what a target may not hold as it stands (a space, a quote).
const hrefsOf = (html: string) => [...new DOMParser().parseFromString(html, 'text/html').querySelectorAll('a')].map((a) => [decodeURI(a.getAttribute('href') ?? ''), a.textContent]);

describe('htmlToMarkdown', () => {
  it.each([
    ['blank HTML', '  \n ', ''],
    // A note's first line is its title: a break or a space before the text must not become it.
    ['a line break before the first text', '<br><p>Plan</p><br>', 'Plan'],
    ['a space before and after the text', '<p>&nbsp;Plan&nbsp;</p>', 'Plan'],
    ['headings in atx style, "-" bullets, emphasis and strong', '<h2>Plan</h2><ul><li><em>a</em></li><li><strong>b</strong></li></ul>', '## Plan\n\n-   *a*\n-   **b**'],
    ['a fenced code block', '<pre><code class="language-ts">let x = 1;</code></pre>', '```ts\nlet x = 1;\n```'],
    ['a highlighted code block', '<div class="highlight-source-python"><pre>print(1)</pre></div>', '```python\nprint(1)\n```'],
    ['a rule', '<p>a</p><hr><p>b</p>', 'a\n\n---\n\nb'],
    ['strikethrough', '<p><del>gone</del> <s>old</s></p>', '~gone~ ~old~'],
    ['a table', '<table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>', '| A | B |\n| --- | --- |\n| 1 | 2 |'],
    ['task-list items', '<ul><li><input type="checkbox" checked>done</li><li><input type="checkbox">open</li></ul>', '-   [x] done\n-   [ ] open'],
    ['a form field that is no checkbox', '<p>Name: <input type="text" value="x"></p>', 'Name:'],
    ['a form field without a type', '<p>Name: <input value="x"></p>', 'Name:'],
    ['a button that calls itself a checkbox keeps its label', '<p><button type="checkbox">Send</button> now</p>', 'Send now'],
    ['a checkbox outside a list', '<p><input type="CHECKBOX" checked="checked">yes <input type="checkbox">no</p>', '[x] yes [ ] no'],
    ['a link with a title', '<p><a href="https://example.org/a" title="Home">the site</a></p>', '[the site](https://example.org/a "Home")'],
    ['a link with formatted content', '<p><a href="/x"><strong>bold</strong> link</a></p>', '[**bold** link](/x)'],
    ['an anchor without href is its content', '<p><a name="top">anchor</a></p>', 'anchor'],
    ['an anchor with an empty href is its content', '<p><a href="">anchor</a></p>', 'anchor'],
    ['a whole page without its title, style sheet and script', '<!doctype html><html><head><title>Saved</title><style>p { color: red }</style><script>track()</script></head><body><h1>Body</h1></body></html>', '# Body'],
    ['a whole page without the addresses of its style sheet, icon and base', '<!doctype html><html><head><link rel="stylesheet" href="style.css"><link rel="icon" href="icon.png"><base href="https://e.com/"></head><body><p>Body</p></body></html>', 'Body'],
  ])('%s', (_name, html, markdown) => {
    expect(htmlToMarkdown(html)).toBe(markdown);
  });

  // Escapes only where Markdown would read the text as more than text, so the stored note stays
  // readable to a person and to an assistant reading it through the notes server.
  it.each(['+5 apples', 'C++', '3.5 kg', 'Version 2.', 'step 2) done', 'see (1) and (2) here', 'C#', 'issue #12', '#hashtag'])('writes the text %j as it stands', (text) => {
    expect(htmlToMarkdown(`<p>${text}</p>`)).toBe(text);
    expect(textOf(renderMarkdownToHtml(text)).trim()).toBe(text);
  });

  it.each([null, undefined])('gives no Markdown for %s', (html) => {
    expect(htmlToMarkdown(html)).toBe('');
  });
});

// HTML brought in (an import, a note with HTML only) keeps its text and links through its
// Markdown and back, and a second pass changes nothing.
describe('HTML through Markdown and back', () => {
  it.each([
    ['a link target with a closing parenthesis', '<p><a href="https://e.com/x)y">t</a></p>'],
    ['a link target with a space', '<p><a href="https://e.com/a b">the text</a></p>'],
    ['a link target with quotes', '<p><a href="https://e.com/?q=&quot;x&quot;">t</a></p>'],
    ['text that starts an HTML block', '<p>&lt;div&gt; a\\b c\\\\d</p>'],
    ['inline tags as text', '<p>x &lt;b&gt;not bold&lt;/b&gt; y</p>'],
    ['character references as text', '<p>AT&amp;T &amp;copy; &amp;#169;</p>'],
    ['tildes as text', '<p>~~not struck~~ and ~this~</p>'],
    ['block markers with nothing after them', '<p>#</p><p>+</p><p>1.</p><p>2) x</p>'],
    ['longer block markers with nothing after them', '<p>##</p><p>######</p><p>10.</p><p>12) x</p>'],
    ['a bar in a table cell', '<table><thead><tr><th>a|b</th></tr></thead><tbody><tr><td>c</td></tr></tbody></table>'],
  ])('%s', (_name, html) => {
    const markdown = htmlToMarkdown(html);
    const back = renderMarkdownToHtml(markdown);
    // Between blocks the renderer writes line feeds.
    const characters = (text: string) => text.replace(/\s+/g, '');
    expect(characters(textOf(back))).toBe(characters(textOf(html)));
    expect(hrefsOf(back)).toEqual(hrefsOf(html));
    // From the second pass on (targets as the renderer encodes them) the Markdown stays.
    const second = htmlToMarkdown(back);
    expect(htmlToMarkdown(renderMarkdownToHtml(second))).toBe(second);
  });

  it('writes a link title escaped', () => {
    expect(htmlToMarkdown('<p><a href="https://e.com/" title="say &quot;hi&quot; \\ there">t</a></p>')).toBe('[t](https://e.com/ "say \\"hi\\" \\\\ there")');
  });

  it('no escape grows on repeated passes over random text', () => {
    const characters = 'ab9 #-+*_`[]()!<>&\\|~=.:@/"\'';
    let seed = 7;
    const next = () => ((seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648);
    for (let round = 0; round < 200; round += 1) {
      const lines = Array.from({ length: 1 + Math.floor(next() * 3) }, () =>
        Array.from({ length: 1 + Math.floor(next() * 20) }, () => characters[Math.floor(next() * characters.length)]).join(''),
      );
      const html = `<p>${lines.map((line) => line.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;')).join('<br>')}</p>`;
      const first = htmlToMarkdown(html);
      const again = htmlToMarkdown(renderMarkdownToHtml(first));
      expect({ html, markdown: again }).toEqual({ html, markdown: first });
      const plain = (text: string) => text.replace(/\s+/g, ' ').trim();
      expect({ html, text: plain(textOf(renderMarkdownToHtml(first))) }).toEqual({ html, text: plain(textOf(html.replace(/<br>/g, '\n'))) });
    }
  }, 60_000);
});

describe('renderMarkdownToHtml', () => {
  it('renders empty Markdown as empty markup', () => {
    expect(renderMarkdownToHtml('')).toBe('');
  });

  it('opens links in a new window with the brand style', () => {
    expect(renderMarkdownToHtml('[site](https://example.org)')).toBe(
      '<p><a href="https://example.org" target="_blank" rel="noopener noreferrer" '
        + 'style="color:var(--color-brand);text-decoration:underline;cursor:pointer">site</a></p>',
    );
  });

  it('renders task-list items as checkboxes, checked when done', () => {
    const html = renderMarkdownToHtml('- [x] done\n- [ ] open');
    expect(html).toContain('<input type="checkbox" checked=""/> done');
    expect(html).toContain('<input type="checkbox"/> open');
  });

  it('renders GFM tables and strikethrough', () => {
    expect(renderMarkdownToHtml('| a |\n|---|\n| 1 |')).toBe('<table><thead><tr><th>a</th></tr></thead><tbody><tr><td>1</td></tr></tbody></table>');
    expect(renderMarkdownToHtml('~~gone~~')).toBe('<p><del>gone</del></p>');
  });

  // Note text comes from import files and MCP clients.
  it.each([
    ['a script link', '[x](javascript:alert(1))', 'javascript:'],
    ['raw HTML', '<img src=x onerror="alert(1)"><script>alert(2)</script>', '<img'],
    ['a raw script', '<script>alert(2)</script>', '<script'],
  ])('neutralises %s', (_name, markdown, forbidden) => {
    expect(renderMarkdownToHtml(markdown)).not.toContain(forbidden);
  });
});
