// The parsers of JavaScript and its dialects in a note, loaded the first time a note holds such code:
// only the languages, none of the completions and other help their package brings.
export { javascriptLanguage, jsxLanguage, tsxLanguage, typescriptLanguage } from '@codemirror/lang-javascript';
