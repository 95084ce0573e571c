import js from '@eslint/js';
import globals from 'globals';
import reactHooks from 'eslint-plugin-react-hooks';
import tseslint from 'typescript-eslint';

export default tseslint.config(
  { ignores: ['generated/**', 'node_modules/**', 'public/**'] },
  js.configs.recommended,
  ...tseslint.configs.recommended,
  {
    files: ['**/*.{ts,tsx}'],
    languageOptions: { ecmaVersion: 2022, globals: { ...globals.browser } },
    plugins: { 'react-hooks': reactHooks },
    rules: {
      ...reactHooks.configs.recommended.rules,
      '@typescript-eslint/no-unused-vars': ['error', { argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      // Each row read is one core call; twenty years of daily prices read that way take seconds.
      'no-restricted-syntax': [
        'error',
        ...["[arguments.0.name='priceHistory']", "[arguments.0.property.name='priceHistory']"].map((table) => ({
          selector: `CallExpression[callee.property.name=/^(select|first)$/]${table}`,
          message: 'Price history is never read row by row: ask the core for the figure in one call.',
        })),
      ],
    },
  },
  {
    // The full engine (write operations included) belongs to the database service; everything else reaches
    // writes only through the write entry points.
    files: ['src/**/*.{ts,tsx}'],
    ignores: ['src/lib/db/service.ts', 'src/core/**', 'src/**/*.test.{ts,tsx}'],
    rules: {
      'no-restricted-imports': [
        'error',
        {
          patterns: [
            {
              group: ['**/core/client'],
              importNames: ['loadCore'],
              message: 'Use getRelataDb, relataMutate or getLoadedCore/loadPlainCore.',
            },
          ],
        },
      ],
    },
  },
  {
    // Tests may look at the rows they wrote.
    files: ['**/*.test.{ts,tsx}', 'tests/**/*.{ts,tsx}'],
    rules: { 'no-restricted-syntax': 'off' },
  },
  {
    files: ['e2e/**/*.{js,mjs,ts}', 'scripts/**/*.{js,mjs}', 'tests/**/*.{ts,mjs,mts}', 'vite.config.ts', 'vite-core-vocabulary.ts', 'vite-outside-addresses.ts', 'decrypt/build.ts'],
    languageOptions: { globals: { ...globals.node, ...globals.browser } },
  },
  {
    // The offline decrypt page's script runs in a browser on its own, in strict mode of its own.
    files: ['decrypt/**/*.js'],
    languageOptions: { sourceType: 'script', globals: { ...globals.browser } },
  },
);
