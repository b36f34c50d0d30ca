// Turns a model's answer into the text to insert: the wrappers models put around a result (a code
// fence, think blocks, the requested <final> block, labels, an echoed transcript, quotation
// marks) come off, and commentary after the result is cut. Lines the source text itself holds are
// the user's own words: they are never taken for a label or for commentary.

const CODE_FENCE_START = /^```\w*\s*/;
const CODE_FENCE_END = /\s*```$/;
const THINK_BLOCK = /<think>[\s\S]*?<\/think>/gi;
const FINAL_BLOCK = /<final>([\s\S]*?)<\/final>/i;
const TRANSCRIPT_BLOCK = /<transcript>([\s\S]*?)<\/transcript>/i;
const QUOTED = /^["\u201C]([\s\S]+)["\u201D]$/;

// A leading label: optional bold or italic marks, the label's whole words, a colon with the marks
// before or after it. Without the colon, or with a longer word ("Textbook"), it is the text itself.
const LABEL_WORD = '(?:polish|corrected|correction|improved|enhanced|rewritten|fixed\\s+grammar|output|text|result|answer)';
const LABEL = new RegExp(
  '^(?:\\*\\*|\\*)?\\s*' +
    `(?:final\\s+polish|(?:here['\u2019]s\\s+|here\\s+is\\s+)?(?:the\\s+)?(?:final\\s+)?${LABEL_WORD}(?:\\s+${LABEL_WORD})*)` +
    '(?![\\p{L}\\p{N}_])\\s*(?:\\*\\*|\\*)?\\s*:\\s*(?:\\*\\*|\\*)?\\s*',
  'iu',
);

// Openings of the commentary some models add after the result, in the order they are cut at.
const COMMENTARY_OPENINGS = [
  'Actually,',
  "Let's try",
  'Wait,',
  'Original:',
  'Corrected:',
  'Reasoning:',
  'Analysis:',
  'Explanation:',
  'Note:',
  'Notes:',
].map((opening) => opening.toLowerCase());

const comparable = (text: string): string => text.replace(/\s+/g, ' ').trim().toLowerCase();

function firstLine(text: string): string {
  const end = text.indexOf('\n');
  return end < 0 ? text : text.slice(0, end);
}

// Cuts from the first line opening with each commentary word (that the source does not hold) to
// the end.
function cutCommentary(text: string, sourceHolds: (line: string) => boolean): string {
  let result = text;
  for (const opening of COMMENTARY_OPENINGS) {
    const lines = result.split('\n');
    const at = lines.findIndex((line) => line.trimStart().toLowerCase().startsWith(opening) && !sourceHolds(line));
    if (at >= 0) result = lines.slice(0, at).join('\n').trim();
  }
  return result;
}

// `source` is the text that was sent for rewriting; without it no line counts as the user's own.
export function cleanEnhancementOutput(answer: string, source = ''): string {
  const sourceText = comparable(source);
  const sourceHolds = (line: string): boolean => {
    const wanted = comparable(line);
    return wanted !== '' && sourceText.includes(wanted);
  };

  let text = answer.trim();
  text = text.replace(CODE_FENCE_START, '').replace(CODE_FENCE_END, '').trim();
  text = text.replace(THINK_BLOCK, '').trim();

  const final = FINAL_BLOCK.exec(text)?.[1]?.trim();
  const finalTaken = Boolean(final);
  if (final) text = final;

  for (let label = LABEL.exec(text); label && !sourceHolds(firstLine(text)); label = LABEL.exec(text)) {
    text = text.slice(label[0].length).trim();
  }

  const transcript = TRANSCRIPT_BLOCK.exec(text)?.[1]?.trim();
  if (transcript) text = transcript;

  const quoted = QUOTED.exec(text);
  if (quoted) text = quoted[1].trim();

  // Inside the requested final block everything is the result; commentary sits outside it.
  return finalTaken ? text : cutCommentary(text, sourceHolds);
}
