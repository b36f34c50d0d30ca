import { describe, expect, it } from 'vitest';
import { htmlToMarkdown, renderMarkdownToHtml } from './markdown';

describe('htmlToMarkdown', () => {
  it.each([
    ['blank HTML', '  \n ', ''],
    ['headings in atx style, "-" bullets, emphasis and strong', '<h2>Plan</h2><ul><li><em>a</em></li><li><strong>b</strong></li></ul>', '## Plan\n\n-   *a*\n-   **b**'],
    ['a fenced code block', '<pre><code class="language-ts">let x = 1;</code></pre>', '```ts\nlet x = 1;\n```'],
    ['a highlighted code block', '<div class="highlight-source-python"><pre>print(1)</pre></div>', '```python\nprint(1)\n```'],
    ['a rule', '<p>a</p><hr><p>b</p>', 'a\n\n---\n\nb'],
    ['strikethrough', '<p><del>gone</del> <s>old</s></p>', '~gone~ ~old~'],
    ['a table', '<table><thead><tr><th>A</th><th>B</th></tr></thead><tbody><tr><td>1</td><td>2</td></tr></tbody></table>', '| A | B |\n| --- | --- |\n| 1 | 2 |'],
    ['task-list items', '<ul><li><input type="checkbox" checked>done</li><li><input type="checkbox">open</li></ul>', '-   [x] done\n-   [ ] open'],
    ['a checkbox outside a list', '<p><input type="CHECKBOX" checked="checked">yes <input type="checkbox">no</p>', '[x] yes [ ] no'],
    ['a link with a title', '<p><a href="https://example.org/a" title="Home">the site</a></p>', '[the site](https://example.org/a "Home")'],
    ['a link with formatted content', '<p><a href="/x"><strong>bold</strong> link</a></p>', '[**bold** link](/x)'],
    ['an anchor without href is its content', '<p><a name="top">anchor</a></p>', 'anchor'],
    ['a whole page without its title, style sheet and script', '<!doctype html><html><head><title>Saved</title><style>p { color: red }</style><script>track()</script></head><body><h1>Body</h1></body></html>', '# Body'],
  ])('%s', (_name, html, markdown) => {
    expect(htmlToMarkdown(html)).toBe(markdown);
  });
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
