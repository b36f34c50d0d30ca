// Conversion between the editor's HTML and the Markdown that every note stores.
import TurndownService from 'turndown';
import { gfm } from 'turndown-plugin-gfm';
import { escapeAutolinkLiterals, markdownLink } from './markdownSyntax';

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
  // Stryker disable next-line StringLiteral: the library keeps rules in the order they were added and never reads their names
  service.addRule('checkbox', {
    filter: (node) => node.nodeName === 'INPUT' && node.getAttribute('type')?.toLowerCase() === 'checkbox',
    replacement: (_content, node) => {
      const input = node as HTMLInputElement;
      // Stryker disable next-line LogicalOperator,StringLiteral: in parsed HTML the checked state is the attribute
      return input.checked || input.hasAttribute('checked') ? '[x] ' : '[ ] ';
    },
  });
  // Stryker disable next-line StringLiteral: the library keeps rules in the order they were added and never reads their names
  service.addRule('styledLink', {
    filter: (node) => node.nodeName === 'A' && (node.getAttribute('href') ?? '') !== '',
    replacement: (content, node) => {
      const element = node as HTMLElement;
      // The filter took only anchors with an address.
      return markdownLink(content, element.getAttribute('href')!, element.getAttribute('title'));
    },
  });
  // Text that Markdown would read as more than text, besides what the library escapes: raw HTML
  // (a line starting with a tag opens an HTML block, where no escape counts, so every pass
  // doubled the backslashes in it), character references, strikethrough, table cell bars, bare
  // addresses, and the block markers the library escapes only when text follows them.
  const escapeText = service.escape.bind(service);
  service.escape = (text) =>
    escapeAutolinkLiterals(
      escapeText(text)
        .replace(/[<~|]/g, '\\$&')
        .replace(/&(?=#?[A-Za-z0-9]+;)/g, '\\&')
        .replace(/^(#{1,6})$/, '\\$1')
        .replace(/^\+$/, '\\+')
        .replace(/^(\d+)([.)])$/, '$1\\$2')
        .replace(/^(\d+)\)(?= )/, '$1\\)'),
    );
  turndown = service;
  return service;
}

export function htmlToMarkdown(html: string | null | undefined): string {
  // Stryker disable next-line ConditionalExpression,MethodExpression,StringLiteral: blank HTML gives no Markdown through the library as well
  if (typeof html !== 'string' || html.trim() === '') return '';
  return turndownService().turndown(html).trim();
}
