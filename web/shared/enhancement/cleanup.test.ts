import { describe, expect, it } from 'vitest';
import { cleanEnhancementOutput } from './cleanup';

// [case, model answer, text sent for rewriting, cleaned result]
const CASES: [string, string, string, string][] = [
  ['a fence with a language tag', '```markdown\nThe meeting is at noon.\n```', '', 'The meeting is at noon.'],
  ['a think block, then the final block', '<THINK>they want polish\nok</think>\n<final>\n Hello there. \n</final>', '', 'Hello there.'],
  ['curly quotes around the result', '\u201CSee you at five.\u201D', '', 'See you at five.'],
  ['mixed quote marks', '"See you at five.\u201D', '', 'See you at five.'],
  ['a lone pair of quotes stays', '""', '', '""'],
  ['commentary on the second line', 'Ship it on Monday.\nNote: I fixed the grammar.\nMore words.', '', 'Ship it on Monday.'],
  ['commentary on the first line', 'Actually, the text was fine.\nShip it.', '', ''],
  ['an echoed transcript', '<transcript>\nBuy milk.\n</transcript>', '', 'Buy milk.'],
  ['an empty final block is not taken', '<final> </final>', '', '<final> </final>'],
  ['several labels in a row', 'Final: **Improved text:** Here is the result: Done.', '', 'Final: **Improved text:** Here is the result: Done.'],
  ['labels one after another', '**Corrected:** Result: Done.', '', 'Done.'],
  ['a bold label with the colon inside', '**Final polish:** Call Sam.', '', 'Call Sam.'],
  ['a bold label with the colon outside', '**Final polish**: Call Sam.', '', 'Call Sam.'],
  ["a here's label", "Here's the corrected text: Call Sam.", '', 'Call Sam.'],
  ['a here is label with fixed grammar', 'Here is the final fixed grammar: Call Sam.', '', 'Call Sam.'],
  ['a label inside the final block', '<final>Output: Call Sam.</final>', '', 'Call Sam.'],
  ['a word that begins like a label', 'Text me later', '', 'Text me later'],
  ['a label word without a colon', 'Output the report by Friday', '', 'Output the report by Friday'],
  ['a longer word', 'Polished and ready', '', 'Polished and ready'],
  ['a longer word with a colon', 'Textbook: ch. 3', '', 'Textbook: ch. 3'],
  ['Note inside the final block', '<final>Note: the office is closed Friday.</final>', '', 'Note: the office is closed Friday.'],
  [
    'a Note line the source holds',
    'The office is closed Friday.\nNote: the office is closed Friday.',
    'the office is closed friday. note: the office is closed friday.',
    'The office is closed Friday.\nNote: the office is closed Friday.',
  ],
  [
    'commentary the source does not hold, after one it holds',
    'Note: bring snacks.\nNote: I removed the filler.',
    'Note: bring snacks.',
    'Note: bring snacks.',
  ],
  ['a label line the source holds', 'Result: we won.', 'result: we won.', 'Result: we won.'],
];

describe('answer clean-up', () => {
  it.each(CASES)('%s', (_case, answer, source, cleaned) => {
    expect(cleanEnhancementOutput(answer, source)).toBe(cleaned);
  });
});
