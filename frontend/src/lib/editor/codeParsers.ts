// The parsers of HTML and CSS in a note, loaded the first time a note holds such code: only the
// languages, none of the completions and other help their packages bring. HTML's script elements
// take JavaScript's parser (`scriptParsers.ts`) with them.
export { cssLanguage } from '@codemirror/lang-css';
export { htmlLanguage } from '@codemirror/lang-html';
