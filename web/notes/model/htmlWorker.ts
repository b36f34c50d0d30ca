// Renders note Markdown to HTML away from the page's thread: long notes take seconds.
import { renderMarkdownToHtml } from './markdownHtml';

self.onmessage = (event: MessageEvent<{ id: number; markdown: string }>) => {
  const { id, markdown } = event.data;
  self.postMessage({ id, html: renderMarkdownToHtml(markdown) });
};
