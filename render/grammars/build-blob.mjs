// Packs the selected grammars and our two themes into the blob that the render library embeds.
//
//   node build-blob.mjs OUT_BLOB           write the blob
//   node build-blob.mjs --notice OUT_FILE  write the licence notice of the embedded grammars
//
// Blob layout: "SCRVHL01", a little-endian u32 index length, the index (JSON), then the
// minified grammar and theme JSON texts back to back. The index gives each text's offset
// (from the end of the index) and length, so the library parses a grammar only when used.
import { readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { grammars, injections } from 'tm-grammars';

const here = dirname(fileURLToPath(import.meta.url));
const selection = JSON.parse(readFileSync(join(here, 'selection.json'), 'utf8'));
const grammarDir = join(here, 'node_modules', 'tm-grammars', 'grammars');
const themeNames = ['base16-ocean.dark', 'InspiredGitHub'];

const metadata = new Map([...grammars, ...injections].map((g) => [g.name, g]));

// TextMate's own bundles carry no licence field; their repositories grant a permissive licence.
function licenceOf(meta) {
  if (meta.license) return meta.license;
  if (/^https:\/\/github\.com\/textmate\//.test(meta.source ?? '')) return 'TextMate bundle licence (permissive)';
  return null;
}

function selectedGrammars() {
  const names = [...Object.keys(selection.languages), ...selection.helpers];
  return names.map((name) => {
    const meta = metadata.get(name);
    if (!meta) throw new Error(`grammar ${name} is not in tm-grammars`);
    const licence = licenceOf(meta);
    if (!licence || /GPL|GNU/i.test(licence)) throw new Error(`grammar ${name} has licence ${licence}; not embeddable`);
    const raw = JSON.parse(readFileSync(join(grammarDir, `${name}.json`), 'utf8'));
    return { name, meta, licence, raw };
  });
}

function writeBlob(out) {
  const texts = [];
  let offset = 0;
  const place = (text) => {
    const bytes = Buffer.from(text, 'utf8');
    texts.push(bytes);
    const at = { offset, length: bytes.length };
    offset += bytes.length;
    return at;
  };
  const index = { grammars: [], themes: [] };
  for (const { name, meta, raw } of selectedGrammars()) {
    index.grammars.push({
      name,
      scopeName: raw.scopeName,
      aliases: meta.aliases ?? [],
      extensions: selection.languages[name] ?? [],
      ...place(JSON.stringify(raw)),
    });
  }
  for (const name of themeNames) {
    const raw = JSON.parse(readFileSync(join(here, '..', 'themes', `${name}.json`), 'utf8'));
    index.themes.push({ name, ...place(JSON.stringify(raw)) });
  }
  const indexBytes = Buffer.from(JSON.stringify(index), 'utf8');
  const header = Buffer.alloc(12);
  header.write('SCRVHL01', 0, 'latin1');
  header.writeUInt32LE(indexBytes.length, 8);
  writeFileSync(out, Buffer.concat([header, indexBytes, ...texts]));
}

// The sections of tm-grammars' NOTICE (full licence texts) that cover the embedded grammars.
function upstreamLicenceTexts(names) {
  const notice = readFileSync(join(here, 'node_modules', 'tm-grammars', 'NOTICE'), 'utf8');
  const wanted = new Set(names.map((name) => `${name}.json`));
  return notice
    .split(/^={20,}$/m)
    .slice(1)
    .filter((section) => {
      const files = /^Files:\s*(.*)$/m.exec(section);
      return files && files[1].split(/,\s*/).some((file) => wanted.has(file.trim()));
    })
    .map((section) => '='.repeat(100) + section.trimEnd() + '\n');
}

function writeNotice(out) {
  const selected = selectedGrammars();
  const lines = [
    'Third-party data embedded in the Scrivlane code highlighter',
    '',
    'Grammars: from the npm package tm-grammars (MIT), which collects them from their upstream',
    'repositories. Each grammar keeps the licence of its upstream repository:',
    '',
  ];
  for (const { name, meta, licence } of selected) {
    lines.push(`- ${name} (${meta.scopeName}): ${licence}. Source: ${meta.source}`);
    if (meta.licenseUrl) lines.push(`  Licence text: ${meta.licenseUrl}`);
  }
  lines.push(
    '',
    'Themes: "base16-ocean.dark" and "InspiredGitHub" are our own files, written after two MIT-licensed',
    'originals: the base16 Ocean scheme by Chris Kempson (Copyright (c) 2012 Chris Kempson) and the',
    'InspiredGitHub TextMate theme by Seth Lopez (Copyright (c) Seth Lopez). Both are released under',
    'the MIT licence, whose text follows.',
    '',
    'Permission is hereby granted, free of charge, to any person obtaining a copy of this software',
    'and associated documentation files (the "Software"), to deal in the Software without',
    'restriction, including without limitation the rights to use, copy, modify, merge, publish,',
    'distribute, sublicense, and/or sell copies of the Software, and to permit persons to whom the',
    'Software is furnished to do so, subject to the following conditions: The above copyright',
    'notice and this permission notice shall be included in all copies or substantial portions of',
    'the Software. THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND.',
    '',
    'tm-grammars itself:',
    '',
    readFileSync(join(here, 'node_modules', 'tm-grammars', 'LICENSE'), 'utf8').trimEnd(),
    '',
    'The licences of the embedded grammars, as tm-grammars ships them:',
    '',
    ...upstreamLicenceTexts(selected.map((g) => g.name)),
    '='.repeat(100),
    `Files:   ${selected.filter((g) => !g.meta.license).map((g) => `${g.name}.json`).join(', ')}`,
    'License: the TextMate bundles\' licence',
    '-'.repeat(100),
    'Permission to copy, use, modify, sell and distribute this software is granted. This software is',
    'provided "as is" without express or implied warranty, and with no claim as to its suitability for',
    'any purpose.',
    '',
  );
  writeFileSync(out, lines.join('\n'));
}

const args = process.argv.slice(2);
if (args[0] === '--notice') writeNotice(args[1]);
else writeBlob(args[0]);
