// Conversion between the editor's HTML and the Markdown that every note stores.
import TurndownService from 'turndown';
import { gfm } from 'turndown-plugin-gfm';

let turndown: TurndownService | undefined;

function turndownService(): TurndownService {
  if (turndown) return turndown;
  const service = new TurndownService({
    headingStyle: 'atx',
    hr: '---',
    bulletListMarker: '-',
    codeBlockStyle: 'fenced',
    emDelimiter: '*',
    strongDelimiter: '**',
    linkStyle: 'inlined',
  });
  service.use(gfm);
  // A whole HTML page (an imported file) carries its title, style sheets and scripts as text
  // inside elements; none of that is note content.
  service.remove(['title', 'style', 'script']);
  // Added after the plugin so that they take precedence over its rules and the defaults.
  service.addRule('checkbox', {
    filter: (node) => node.nodeName === 'INPUT' && (node.getAttribute('type') ?? '').toLowerCase() === 'checkbox',
    replacement: (_content, node) => {
      const input = node as HTMLInputElement;
      return input.checked || input.hasAttribute('checked') ? '[x] ' : '[ ] ';
    },
  });
  service.addRule('styledLink', {
    filter: (node) => node.nodeName === 'A' && (node.getAttribute('href') ?? '') !== '',
    replacement: (content, node) => {
      const element = node as HTMLElement;
      const title = element.getAttribute('title');
      const titlePart = title ? ` "${title}"` : '';
      return `[${content}](${element.getAttribute('href')}${titlePart})`;
    },
  });
  turndown = service;
  return service;
}

export function htmlToMarkdown(html: string | null | undefined): string {
  if (typeof html !== 'string' || html.trim() === '') return '';
  return turndownService().turndown(html).trim();
}

// The rendering lives apart so that a worker can load it without the HTML conversion's DOM.
export { renderMarkdownToHtml } from './markdownHtml';
