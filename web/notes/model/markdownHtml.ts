// The HTML every note keeps beside its Markdown.
import { createElement, type ReactNode } from 'react';
import { renderToStaticMarkup } from 'react-dom/server';
import ReactMarkdown, { type Components } from 'react-markdown';
import remarkGfm from 'remark-gfm';

// Note text is outside input (import files, MCP clients): react-markdown's URL sanitising stays
// on and raw HTML in the Markdown is shown as text, never parsed.
const markdownComponents: Components = {
  a: ({ href, children }) =>
    createElement(
      'a',
      {
        href,
        target: '_blank',
        rel: 'noopener noreferrer',
        style: { color: 'var(--color-brand)', textDecoration: 'underline', cursor: 'pointer' },
      },
      children as ReactNode,
    ),
  // Without raw HTML the only inputs are the checkboxes of task-list items.
  input: ({ checked }) => createElement('input', { type: 'checkbox', defaultChecked: Boolean(checked) }),
};

export function renderMarkdownToHtml(markdown: string): string {
  if (markdown === '') return '';
  return renderToStaticMarkup(
    createElement(ReactMarkdown, { remarkPlugins: [remarkGfm], components: markdownComponents }, markdown),
  );
}
