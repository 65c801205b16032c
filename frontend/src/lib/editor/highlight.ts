// The editor's syntax colours. Each colour is a custom property that the app style sheet sets per
// colour scheme, so the same highlighting reads on the light and on the dark background.
import { HighlightStyle } from '@codemirror/language';
import { tags } from '@lezer/highlight';

const colour = (name: string) => `var(--cm-${name})`;

export const editorHighlight = HighlightStyle.define([
  // Markdown's marks (#, *, -, 1., >, fences) and other meta text.
  { tag: tags.meta, color: colour('mark') },
  { tag: tags.link, textDecoration: 'underline' },
  { tag: tags.heading, textDecoration: 'underline', fontWeight: 'bold' },
  { tag: tags.emphasis, fontStyle: 'italic' },
  { tag: tags.strong, fontWeight: 'bold' },
  { tag: tags.strikethrough, textDecoration: 'line-through' },
  { tag: tags.keyword, color: colour('keyword') },
  // Task boxes, URLs and a fence's language name among them.
  { tag: [tags.atom, tags.bool, tags.url, tags.contentSeparator, tags.labelName], color: colour('atom') },
  { tag: [tags.literal, tags.inserted], color: colour('literal') },
  { tag: [tags.string, tags.deleted], color: colour('string') },
  { tag: [tags.regexp, tags.escape, tags.special(tags.string)], color: colour('regexp') },
  { tag: [tags.definition(tags.variableName), tags.definition(tags.propertyName)], color: colour('definition') },
  { tag: tags.local(tags.variableName), color: colour('local') },
  { tag: [tags.typeName, tags.namespace], color: colour('type') },
  { tag: tags.className, color: colour('class') },
  { tag: [tags.special(tags.variableName), tags.macroName], color: colour('special') },
  { tag: tags.comment, color: colour('comment') },
  { tag: tags.invalid, color: colour('invalid') },
]);
