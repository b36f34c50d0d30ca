// Mutation testing of the modules that keep the user's data. One module at a time:
//   npx stryker run --mutate 'notes/sync/**/*.ts' --concurrency 2
// Results are kept in reports/stryker-incremental.json, so a later run tests only what changed.
// The history tests run in Berlin time, set by the test at run time; Stryker's runner runs them
// in worker threads, which keep the zone the process started with, so every child starts in it.
process.env.TZ = 'Europe/Berlin';
// Tests that run hundreds of random documents through an editor take a tenth of them here.
process.env.MUTATION_RUN = '1';

/** @type {import('@stryker-mutator/api/core').PartialStrykerOptions} */
export default {
  testRunner: 'vitest',
  vitest: { configFile: 'vite.config.ts' },
  checkers: ['typescript'],
  tsconfigFile: 'tsconfig.json',
  // Type errors are no findings: a mutant tsc rejects never reaches a user.
  typescriptChecker: { prioritizePerformanceOverAccuracy: true },
  mutate: [
    'notes/sync/**/*.ts',
    'notes/model/**/*.ts',
    'notes/editor/documentLoad.ts',
    'notes/editor/noteMarkdown.ts',
    'shared/settings/**/*.ts',
    'shared/remote-control/**/*.ts',
    'main/history/historyModel.ts',
    'main/dictation/controller.ts',
    // Tables of values (defaults, limits, model and language lists): a mutant there is another
    // value, which only a test that copies the table would notice.
    '!shared/settings/constants.ts',
    '!shared/settings/languages.ts',
    '!**/*.test.ts',
    '!**/testNotes.ts',
    '!**/*.d.ts',
  ],
  coverageAnalysis: 'perTest',
  incremental: true,
  incrementalFile: 'reports/stryker-incremental.json',
  reporters: ['clear-text', 'progress', 'html', 'json'],
  htmlReporter: { fileName: 'reports/mutation/mutation.html' },
  jsonReporter: { fileName: 'reports/mutation/mutation.json' },
  concurrency: 2,
  timeoutMS: 10000,
  tempDirName: '.stryker-tmp',
  // Runs side by side with their own --tempDirName neither copy nor break each other's sandboxes.
  ignorePatterns: ['/.stryker-tmp*'],
  cleanTempDir: 'always',
};
