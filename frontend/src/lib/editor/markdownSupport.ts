// The editor's Markdown. The parsers of code in a note (fenced code, HTML, and the CSS and JavaScript
// HTML holds) are a fifth of the page's code and most notes need none of them: each is loaded the
// first time a note holds its code. A note's first screen waits for those it names (`loadCodeOf`, the
// reopened note's before the page is mounted); code met later is shown plain for the moment it takes
// to load, then coloured.
import { Prec } from '@codemirror/state';
import { keymap } from '@codemirror/view';
import { Language, LanguageDescription, LanguageSupport, ParseContext } from '@codemirror/language';
import { markdownKeymap, markdownLanguage, pasteURLAsLink } from '@codemirror/lang-markdown';
import { Parser, type Input, type PartialParse, type TreeFragment } from '@lezer/common';
import { parseCode, type MarkdownParser } from '@lezer/markdown';

// Fenced code and HTML take a language's parser and nothing else of it.
const markup = (pick: (m: typeof import('./codeParsers')) => Language) => () =>
  import('./codeParsers').then((m) => new LanguageSupport(pick(m)));
const script = (pick: (m: typeof import('./scriptParsers')) => Language) => () =>
  import('./scriptParsers').then((m) => new LanguageSupport(pick(m)));

/** The languages of fenced code, by the name after the fence. */
const codeLanguages = [
  LanguageDescription.of({ name: 'HTML', alias: ['html', 'htm', 'xml', 'svg'], load: markup((m) => m.htmlLanguage) }),
  LanguageDescription.of({ name: 'CSS', alias: ['css', 'scss', 'less'], load: markup((m) => m.cssLanguage) }),
  LanguageDescription.of({ name: 'JavaScript', alias: ['javascript', 'js', 'mjs', 'cjs', 'node'], load: script((m) => m.javascriptLanguage) }),
  LanguageDescription.of({ name: 'JSX', alias: ['jsx'], load: script((m) => m.jsxLanguage) }),
  LanguageDescription.of({ name: 'TypeScript', alias: ['typescript', 'ts'], load: script((m) => m.typescriptLanguage) }),
  LanguageDescription.of({ name: 'TSX', alias: ['tsx'], load: script((m) => m.tsxLanguage) }),
];

// Closing tags are the user's to type: a tag is not matched with the one that should close it.
const htmlInMarkdown = LanguageDescription.of({
  name: 'HTML in Markdown',
  load: markup((m) => m.htmlLanguage.configure({ dialect: 'noMatch' })),
});

/** A language's parser once loaded; until then its code is skipped, and parsed again once it is in. */
const parserFor = (language: LanguageDescription): Parser =>
  language.support ? language.support.language.parser : ParseContext.getSkippingParser(language.load());

const languageOfFence = (info: string) => LanguageDescription.matchLanguageName(codeLanguages, /\S*/.exec(info)![0], true);

/** HTML in the note, whose parser is only asked for once the Markdown parse meets a tag. */
class HtmlParser extends Parser {
  createParse(input: Input, fragments: readonly TreeFragment[], ranges: readonly { from: number; to: number }[]): PartialParse {
    return parserFor(htmlInMarkdown).createParse(input, fragments, ranges);
  }
}

const markdownParser = (markdownLanguage.parser as MarkdownParser).configure(
  parseCode({
    codeParser: (info) => {
      const language = info ? languageOfFence(info) : null;
      return language ? parserFor(language) : null;
    },
    htmlParser: new HtmlParser(),
  }),
);

/** GFM with subscript, superscript and emoji; Enter continues a list or a quote, Backspace takes its mark away. */
export const markdownSupport = new LanguageSupport(new Language(markdownLanguage.data, markdownParser, [], 'markdown'), [
  pasteURLAsLink,
  Prec.high(keymap.of(markdownKeymap)),
]);

// How far into a note its first screen can reach: the first parse covers a few thousand characters.
const FIRST_SCREEN = 20_000;
const FENCE = /^ {0,3}(?:`{3,}|~{3,})[ \t]*([^\s`]+)/gm;
const HTML_TAG = /<[a-zA-Z!?/]/;

/** Loads the code languages a note's start names, so its first screen shows its code coloured. */
export function loadCodeOf(text: string): Promise<void> {
  const start = text.slice(0, FIRST_SCREEN);
  const wanted = new Set<LanguageDescription>();
  for (const [, info] of start.matchAll(FENCE)) {
    const language = languageOfFence(info);
    if (language) wanted.add(language);
  }
  if (HTML_TAG.test(start)) wanted.add(htmlInMarkdown);
  const loads = [...wanted].filter((l) => !l.support).map((l) => l.load().then(() => undefined));
  return Promise.all(loads).then(
    () => undefined,
    () => undefined,
  );
}
