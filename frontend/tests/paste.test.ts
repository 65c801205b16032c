import { afterEach, describe, expect, it, vi } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { EditorSelection } from '@codemirror/state';
import type { EditorView } from '@codemirror/view';
import { cleanWordHtml } from '../src/lib/paste/cleanWordHtml';
import { convertPaste, type ClipboardFlavours } from '../src/lib/paste/convertPaste';
import { pasteHtmlToMarkdown } from '../src/lib/paste/htmlToMarkdown';
import { looksLikeCode, looksLikeCodeStrict } from '../src/lib/paste/looksLikeCode';
import { pasteImage } from '../src/lib/paste/pasteImage';
import { createEditor } from './editorFixture';
import type { PasteOptions } from '../src/lib/paste/pasteChain';

const fixture = (name: string) => readFileSync(join(import.meta.dirname, 'fixtures/paste', `${name}.html`), 'utf8');
const html = (h: string, text = ''): ClipboardFlavours => ({ html: h, text });
const plain = (text: string): ClipboardFlavours => ({ html: null, text });

describe('clipboard HTML from real programs', () => {
  it('a web article: headings, emphasis, lists, fenced code with its language, quote, image, table; no script or frames', () => {
    expect(convertPaste(html(fixture('web-article')), true, '', pasteHtmlToMarkdown)).toBe(
      [
        '# Shipping a text editor in 2026',
        '',
        'By [Mei Lin](https://example.org/authors/mei) · 6 min read',
        '',
        'Most editors get the *easy* parts right and the **hard** parts ~~never~~ late. Here is what we learned keeping the cursor stable while a `1_000_000`\\-line file re-parses.',
        '',
        '## The parser',
        '',
        'Start from the block that changed:',
        '',
        '- find the first block touched by the edit;',
        '- re-parse it and [one neighbour](https://example.org/neighbours) on each side;',
        '- stop once the old and new trees agree.',
        '',
        '```bash',
        'npm install --save-exact lezer',
        'npm test -- --grep "a_b *c*"',
        '```',
        '',
        '> Measure first; the slow part is never where you think.',
        '',
        '![Flame graph of one keystroke](https://example.org/img/flame.png)',
        '',
        'One keystroke, before and after.',
        '',
        '| Document | Before | After |',
        '| --- | --- | --- |',
        '| 10 KB | 75 ms | 12 ms |',
        '| 1 MB \\| large | 396 ms | 40 ms |',
        '',
        'Write \\<div> as text, not as a tag.',
      ].join('\n'),
    );
  });

  it('a word-processor document: clutter gone, office paragraphs as plain text', () => {
    expect(convertPaste(html(fixture('word-document')), true, '', pasteHtmlToMarkdown)).toBe(
      [
        '# Quarterly review',
        '',
        'Revenue grew 12% in the third quarter, ahead of plan.',
        '',
        '· New customers in the north',
        '',
        '· Lower shipping costs',
        '',
        '## Next steps',
        '',
        'Hire two engineers by *March*.',
      ].join('\n'),
    );
  });

  it('a spreadsheet range: a table with its first row as header and bars in cells escaped', () => {
    expect(convertPaste(html(fixture('spreadsheet-range')), true, '', pasteHtmlToMarkdown)).toBe(
      ['| Product | Units | Price | Note |', '| --- | --- | --- | --- |', '| Pens | 120 | $0.25 | blue \\| black |', '| Paper\\_A4 | 40 | $4.50 |   |'].join('\n'),
    );
  });

  it('cleanWordHtml takes out what only the office program reads', () => {
    const cleaned = cleanWordHtml(fixture('word-document'));
    for (const gone of ['<!--[if', '<meta', '<link', '<style', 'mso-', 'Cambria Math']) expect(cleaned).not.toContain(gone);
    expect(cleaned).toContain("<p style='margin:0cm;color:#1F3864'>Hire");
    expect(cleaned).toContain('<p class=MsoNormal>Revenue grew');
  });

  it.each([
    ['conditional comment', 'a<!--[if gte mso 9]><xml>x</xml><![endif]-->b', 'ab'],
    ['XML declaration', '<?xml version="1.0"?><p>x</p>', '<p>x</p>'],
    ['meta and link tags', '<META name=x><link rel=a href=b>t', 't'],
    ['style element', '<style>p{mso-x:1}</style>t', 't'],
    ['only mso declarations: attribute dropped', '<span style="mso-list:Ignore; mso-x:y">t</span>', '<span>t</span>'],
    ['mixed declarations', `<p style='color:red;mso-line-height-rule:exactly; font-size:9pt'>t</p>`, `<p style='color:red; font-size:9pt'>t</p>`],
    ['empty class', '<p class="">t</p>', '<p>t</p>'],
  ])('cleanWordHtml: %s', (_n, input, want) => {
    expect(cleanWordHtml(input)).toBe(want);
  });
});

describe('HTML rules', () => {
  it.each([
    ['pre with a language-bash code child', '<pre><code class="language-bash">ls -la</code></pre>', '```bash\nls -la\n```'],
    ['pre without a language class', '<pre>a*b_c</pre>', '```\na*b_c\n```'],
    ['pre with its own language class', '<pre class="language-rust">fn main() {}</pre>', '```rust\nfn main() {}\n```'],
    ['line breaks inside code', '<pre><code>one<br>two</code></pre>', '```\none\ntwo\n```'],
    ['code holding a fence gets a longer one', '<pre>```\nx\n```</pre>', '````\n```\nx\n```\n````'],
    ['office empty span vanishes', '<p>a<span style="mso-bookmark:_Toc1"></span>b</p>', 'ab'],
    ['office spacing span keeps its one space', '<p>a<span style="mso-spacerun:yes">  </span>b</p>', 'a b'],
    ['iframe and noscript vanish', '<p>a</p><iframe src="x"></iframe><noscript>no</noscript>', 'a'],
    ['strikethrough', '<p><s>old</s> <del>gone</del></p>', '~~old~~ ~~gone~~'],
    ['numbered list keeps its start', '<ol start="3"><li>c</li><li>d</li></ol>', '3. c\n4. d'],
    ['nested list', '<ul><li>a<ul><li>b</li></ul></li></ul>', '- a\n  - b'],
    ['no-break spaces a browser puts round tags become spaces', '<p>Some&nbsp;<b>bold</b>\u00a0and&nbsp;&nbsp;more</p>', 'Some **bold** and more'],
    ['tags as text stay text', '<p>&lt;script&gt;alert(1)&lt;/script&gt;</p>', '\\<script>alert(1)\\</script>'],
  ])('%s', (_n, input, want) => {
    expect(pasteHtmlToMarkdown(input)).toBe(want);
  });
});

describe('convertPaste', () => {
  it.each([
    ['no clipboard data', null, true, '', null],
    ['HTML wins over the plain text', html('<b>x</b>', 'x'), true, '', '**x**'],
    ['blank HTML falls through to the plain text rules', html('  ', 'https://a.example'), true, 'word', '[word](https://a.example)'],
    ['HTML that converts to nothing lets a URL link the selection', html('<span></span>', ' https://a.example/x '), true, 'w', '[w](https://a.example/x)'],
    ['a URL over a selected word', plain('https://example.org/p?q=1'), true, 'word', '[word](https://example.org/p?q=1)'],
    ['a URL with nothing selected', plain('https://example.org'), true, '', null],
    ['not a URL: whitespace inside', plain('https://a b'), true, 'w', null],
    ['"if x\\nelse y" with smart paste on: fenced', plain('if x\nelse y'), true, '', '\n```\nif x\nelse y\n```\n'],
    ['plain code holding a fence gets a longer one', plain('if x\n```\nelse y'), true, '', '\n````\nif x\n```\nelse y\n````\n'],
    ['"if x\\nelse y" with smart paste off: as is', plain('if x\nelse y'), false, '', null],
    ['code under HTML is not fenced', html('<span></span>', 'if x\nelse y'), true, '', null],
    ['prose', plain('Dear Ann,\nthanks for the notes.'), true, '', null],
    ...[true, false].map((smart) => [
      `prose set in by four spaces loses the indentation that would make it code (smart paste ${smart ? 'on' : 'off'})`,
      plain('    The committee met on Monday and agreed\n    to move the launch to the spring, if the\n    budget allows for it.'),
      smart, '', 'The committee met on Monday and agreed\nto move the launch to the spring, if the\nbudget allows for it.',
    ] as const),
    ['prose set in by a tab, paragraphs kept', plain('\tWe will keep the house for another year, and if the roof\n\n\tholds through the winter we may stay for good.\n'), true, '',
      'We will keep the house for another year, and if the roof\n\nholds through the winter we may stay for good.\n'],
    ['a list set in keeps its nesting', plain('    - Lin will write the release notes for the beta.\n        - Sam will test the Windows build this week.'), true, '',
      '- Lin will write the release notes for the beta.\n    - Sam will test the Windows build this week.'],
    ['a paragraph after a blank line that starts with a tab stays prose', plain('Dear Ann,\n\n\tThe committee met on Monday and agreed to move the launch.\nIt will be in the spring.\n\nBest,\nTom'), true, '',
      'Dear Ann,\n\nThe committee met on Monday and agreed to move the launch.\nIt will be in the spring.\n\nBest,\nTom'],
    ['short paragraphs set in like the prose around them lose the tab too', plain('Chapter One\n\n\tIt was late in the autumn when the letters stopped coming.\n\n\tThe End'), false, '',
      'Chapter One\n\nIt was late in the autumn when the letters stopped coming.\n\nThe End'],
    ...[
      ['a command set in among prose stays a code block', 'To install the tools, open a terminal and run:\n\n    npm install --save-dev notes-cli\n\nThen open the settings and choose the folder of your notes.'],
      ['code set in among prose stays a code block', 'The loop below adds up the prices of every item in the cart:\n\n\ttotal = sum(item.price for item in cart)\n\tprint(total)\n\nIt runs once for each order.'],
      ['a paragraph set in under a list item stays in the item', '- Write the release notes for the beta and send them to the team.\n\n    They should say what changed since the last build and what is left.'],
    ].map(([name, text]) => [name, plain(text), false, '', null] as const),
    ['prose set in by less than four columns is pasted as is', plain('  The committee met on Monday and agreed\n  to move the launch to the spring.'), true, '', null],
  ] as const)('%s', (_n, clip, smart, selected, want) => {
    expect(convertPaste(clip, smart, selected, pasteHtmlToMarkdown)).toBe(want);
  });
});

describe('code detection', () => {
  it.each([
    ['one line', 'const x = 1;', false, false],
    ['two code words', 'if x\nelse y', true, false],
    ['indented lines', 'a:\n  b\n  c', true, false],
    ['arrow over three lines', 'a\nb => c\nd', true, false],
    ['brace at a line end over three lines', 'x {\ny\n}', true, false],
    ['semicolon at the end over three lines', 'a\nb\nc;  ', true, false],
    ['three code words', 'import a\nexport b\nreturn c', true, true],
    ['a fence line', 'see\n```\nx', false, true],
    ['arrow with braces', 'x\nf = () => {\n}', true, true],
    ['prose with "for" once', 'Thanks for\nthe notes\ntoday', false, false],
  ])('%s', (_n, text, lenient, strict) => {
    expect(looksLikeCode(text)).toBe(lenient);
    expect(looksLikeCodeStrict(text)).toBe(strict);
  });

  const samples = (name: string) => readFileSync(join(import.meta.dirname, 'fixtures/paste', name), 'utf8').split('\n===\n');
  const readme = readFileSync(join(import.meta.dirname, '../README.md'), 'utf8');

  it.each([...samples('prose.md'), readme].map((text) => [text.slice(0, 40), text]))('prose never becomes code: %s…', (_n, text) => {
    expect(looksLikeCode(text)).toBe(false);
    expect(looksLikeCodeStrict(text)).toBe(false);
    // Pasted as it is, or without an indentation that Markdown would read as an indented code block.
    const pasted = convertPaste(plain(text), true, '', pasteHtmlToMarkdown) ?? text;
    expect(pasted.split(/\n\s*\n/).filter((p) => /^( {4}|\t)/.test(p))).toEqual([]);
  });

  it.each(samples('code.txt').map((text) => [text.slice(0, 30), text]))('a snippet is fenced while code recognition is on: %s…', (_n, text) => {
    expect(looksLikeCode(text)).toBe(true);
    expect(convertPaste(plain(text), true, '', pasteHtmlToMarkdown)).toMatch(/^\n`{3,}\n/);
  });
});

describe('pasted images and pastes into the editor', () => {
  let views: EditorView[] = [];
  afterEach(() => {
    views.forEach((v) => v.destroy());
    views = [];
  });
  function editor(doc: string, paste?: Partial<PasteOptions>) {
    const opts: PasteOptions = { smartPasteCode: () => true, saveImage: async () => 'images/x.png', onImagePasted: () => {}, onToast: () => {}, onConverting: () => {}, ...paste };
    const { view } = createEditor(document.body.appendChild(document.createElement('div')), { onEdits: () => {}, onCursor: () => {}, onTitle: () => {}, paste: opts }, doc);
    view.dispatch({ selection: { anchor: doc.length } });
    views.push(view);
    return view;
  }
  const image = () => new File([new Uint8Array([137, 80, 78, 71])], 'a.png', { type: 'image/png' });

  it('two images each get their own link, whichever upload ends first', async () => {
    const view = editor('');
    const answers: ((path: string) => void)[] = [];
    const save = () => new Promise<string>((resolve) => answers.push(resolve));
    const first = pasteImage(image(), view, save, () => {}, () => {});
    await vi.waitFor(() => expect(answers).toHaveLength(1));
    view.dispatch({ changes: { from: view.state.doc.length, insert: '\n' }, selection: { anchor: view.state.doc.length + 1 } });
    const second = pasteImage(image(), view, save, () => {}, () => {});
    await vi.waitFor(() => expect(answers).toHaveLength(2));
    expect(view.state.doc.toString()).toMatch(/^!\[上传中…\]\(uploading-(\d+)\)\n!\[上传中…\]\(uploading-(\d+)\)$/);
    answers[1]('images/second.png');
    await second;
    answers[0]('images/first.png');
    await first;
    expect(view.state.doc.toString()).toBe('![图片](images/first.png)\n![图片](images/second.png)');
  });

  it('a failed upload leaves a marker and says so; a removed placeholder stays removed', async () => {
    const toasts: string[] = [];
    const view = editor('');
    await pasteImage(image(), view, () => Promise.reject('不支持的图片类型'), () => {}, (t) => toasts.push(t));
    expect(view.state.doc.toString()).toBe('![上传失败]()');
    expect(toasts).toEqual(['图片保存失败']);
    let fail: ((e: unknown) => void) | null = null;
    const pending = pasteImage(image(), view, () => new Promise((_r, reject) => (fail = reject)), () => {}, (t) => toasts.push(t));
    await vi.waitFor(() => expect(fail).not.toBeNull());
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: 'cleared' } });
    fail!('gone');
    await pending;
    expect(view.state.doc.toString()).toBe('cleared');
  });

  it.each([
    { name: 'stored: says where it went', store: () => Promise.resolve('images/late.png'), toast: '图片已存入 images/late.png · 未插入文档' },
    { name: 'not stored: says it failed', store: () => Promise.reject('图片写入失败'), toast: '图片保存失败' },
  ])('an image whose placeholder was deleted while it was stored, $name', async ({ store, toast }) => {
    const toasts: string[] = [];
    const view = editor('before ');
    let release!: () => void;
    const gate = new Promise<void>((r) => (release = r));
    const pending = pasteImage(image(), view, () => gate.then(store), () => {}, (t) => toasts.push(t));
    await vi.waitFor(() => expect(view.state.doc.toString()).toContain('uploading-'));
    view.dispatch({ changes: { from: 0, to: view.state.doc.length, insert: 'before ' } });
    release();
    await pending;
    expect([view.state.doc.toString(), toasts]).toEqual(['before ', [toast]]);
  });

  function paste(view: EditorView, data: Record<string, string>) {
    const event = new Event('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'clipboardData', {
      value: { types: Object.keys(data), files: [], getData: (t: string) => data[t] ?? '' },
    });
    view.contentDOM.dispatchEvent(event);
  }

  it('pasted HTML lands where it was pasted, after text typed while it converted', async () => {
    const view = editor('intro ');
    paste(view, { 'text/html': '<h2>Title</h2><p>Body <em>text</em></p>', 'text/plain': 'Title Body text' });
    view.dispatch({ changes: { from: 0, insert: 'An ' } });
    await vi.waitFor(() => expect(view.state.doc.toString()).toBe('An intro ## Title\n\nBody *text*'));
  });

  it.each([
    ['the native read gives the HTML', async () => '<p>From <strong>native</strong></p>', 'intro From **native**'],
    ['the clipboard had no HTML after all', async () => null, 'intro plain words'],
    ['the native read fails', () => Promise.reject(new Error('no display')), 'intro plain words'],
  ])('HTML read natively, never from the event: %s', async (_name, readHtml, want) => {
    const view = editor('intro ', { readHtml });
    const asked: string[] = [];
    const event = new Event('paste', { bubbles: true, cancelable: true });
    Object.defineProperty(event, 'clipboardData', {
      value: { types: ['text/html', 'text/plain'], files: [], getData: (t: string) => (asked.push(t), t === 'text/plain' ? 'plain words' : '<p>slow</p>') },
    });
    view.contentDOM.dispatchEvent(event);
    await vi.waitFor(() => expect(view.state.doc.toString()).toBe(want));
    expect(asked).toEqual(['text/plain']);
  });

  it('a paste the native side finds no image in lands as text where it was pasted, after text typed meanwhile', async () => {
    let answer!: (image: null) => void;
    const view = editor('intro ', { readImage: () => new Promise((r) => (answer = r)) });
    paste(view, { 'text/uri-list': 'https://example.org/a', 'text/plain': 'https://example.org/a' });
    view.dispatch({ changes: { from: 0, insert: 'An ' } });
    answer(null);
    await vi.waitFor(() => expect(view.state.doc.toString()).toBe('An intro https://example.org/a'));
  });

  it('pasted plain code is fenced at once; prose is left to the editor', () => {
    const view = editor('');
    paste(view, { 'text/plain': 'const a = 1;\nlet b = 2;' });
    expect(view.state.doc.toString()).toBe('\n```\nconst a = 1;\nlet b = 2;\n```\n');
  });

  it('a read-only document takes no paste', async () => {
    const { setReadOnly } = await import('../src/lib/editor/editor');
    const saved: string[] = [];
    const view = editor('kept', { saveImage: async (d) => (saved.push(d), 'images/x.png') });
    setReadOnly(view, true);
    paste(view, { 'text/html': '<b>x</b>', 'text/plain': 'x' });
    await new Promise((r) => setTimeout(r, 50));
    expect(view.state.doc.toString()).toBe('kept');
    expect(saved).toEqual([]);
  });
});
