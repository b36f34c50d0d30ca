// How text and link parts are written into Markdown so that reading the Markdown again gives
// back the same text: the editor's writer and the HTML import share these.

// A link or image target: angle brackets where the address holds spaces or brackets, else bare;
// in both forms the characters that would end the target are escaped. Line breaks and other
// control characters cannot stand in a target and are percent-encoded, as a browser would.
export function markdownLinkTarget(href: string): string {
  const encoded = href.replace(/[\u0000-\u001f\u007f]/g, (character) => `%${character.charCodeAt(0).toString(16).toUpperCase().padStart(2, '0')}`);
  // Stryker disable next-line ConditionalExpression,StringLiteral: "()" and "(<>)" both read as an empty target
  if (encoded === '' || /[\s<>]/.test(encoded)) return `<${encoded.replace(/[\\<>]/g, '\\$&')}>`;
  return encoded.replace(/[\\()]/g, '\\$&');
}

// A link or image title, in double quotes.
export function markdownLinkTitle(title: string): string {
  return `"${title.replace(/[\\"]/g, '\\$&')}"`;
}

export function markdownLink(text: string, href: string, title?: string | null): string {
  return `[${text}](${markdownLinkTarget(href)}${title ? ` ${markdownLinkTitle(title)}` : ''})`;
}

// Text that opens a block where it starts a line (an ATX heading, a list item, a rule or a
// heading underline, an indented code block) is escaped there, so pasted "# title" or "- item"
// stays the text it is. Inline syntax is escaped by the writer already; this covers line starts.
const BLOCK_OPENERS: readonly RegExp[] = [
  /^#{1,6}(?=[ \t]|$)/, // heading
  /^[-+](?=[ \t]|$)/, // bullet item
  /^-+[ \t]*$/, // rule or heading underline
  /^(?:-[ \t]*){3,}$/, // rule with spaces
  /^=+[ \t]*$/, // heading underline
];
const ORDERED_ITEM = /^\d{1,9}(?=[.)](?:[ \t]|$))/;

export function escapeLineStart(line: string): string {
  // Stryker disable next-line Regex: only the first blank becomes a reference, so taking one or all of them writes the same
  const leading = /^[ \t]+/.exec(line)?.[0] ?? '';
  const rest = line.slice(leading.length);
  // Leading white space is kept as a character reference: read back it is text, not indentation.
  const kept = leading === '' ? '' : `&#${leading.charCodeAt(0)};${leading.slice(1)}`;
  const digits = ORDERED_ITEM.exec(rest);
  if (digits) return `${kept}${digits[0]}\\${rest.slice(digits[0].length)}`;
  if (BLOCK_OPENERS.some((opener) => opener.test(rest))) return `${kept}\\${rest}`;
  return kept + rest;
}

// Every line of a paragraph's Markdown: its first and those after a hard break.
export function escapeLineStarts(markdown: string): string {
  return markdown.split('\n').map(escapeLineStart).join('\n');
}

// A heading's text: a closing run of "#" would be read as the heading's closing sequence.
export function escapeHeadingEnd(text: string): string {
  return text.replace(/(^|[ \t])(#+)([ \t]*)$/, (_match, before: string, hashes: string, after: string) => `${before}\\${hashes}${after}`);
}

// The fence of a code block: longer than any run of backticks that starts a line of its text,
// which would otherwise close the block early.
export function codeFence(code: string): string {
  let longest = 0;
  for (const match of code.matchAll(/^ {0,3}(`+)/gm)) longest = Math.max(longest, match[1].length);
  return '`'.repeat(Math.max(3, longest + 1));
}

// Addresses and e-mail addresses in plain text are read back as links (the autolinks of
// GitHub-flavoured Markdown): text that is not a link is kept from becoming one.
export function escapeAutolinkLiterals(text: string): string {
  return text
    .replace(/\b(https?|ftp)(?=:\/\/)/gi, '$1\\')
    .replace(/\b(www)(?=\.)/gi, '$1\\')
    .replace(/([A-Za-z0-9._+-])@(?=[A-Za-z0-9_-]+\.)/g, '$1\\@');
}
