// End-to-end in the real window, the way a new user meets it: keys typed with xdotool at a
// person's speed (and at a fast typist's) are all in the file, in order, however soon the window
// is closed; the untitled note keeps what was typed; a note renamed from its heading is reopened;
// a closing tag typed by hand leaves no stray one; the Chinese menu is drawn with glyphs; the
// welcome note names the keys of this platform.
// Usage: node e2e/new_user.test.mjs <scrivlane binary> [scenario name …]
import { appendFileSync, chmodSync, existsSync, mkdirSync, readFileSync, readdirSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { SKIP, appWindow, findBinary, howItEnded, reportLog, runApp, tempHome, xdotool } from './harness.mjs';
import { documentOf } from './sample_document.mjs';
import { grabScreen, pngOf } from './screen.mjs';

const binary = findBinary(process.argv[2]);
if (!binary) {
  console.error('new user e2e: no scrivlane binary given or built');
  process.exit(1);
}
const wanted = new Set(process.argv.slice(3));

// Cases whose mend belongs to the page's document controller. They run and are reported; they fail
// the run only once they pass, so that whoever mends one takes it off this list.
const PENDING = new Map([]);

const PERSON_MS = 50;
const SLOW_KEY_MS = 300;
const SAVE_WAIT_MS = 2500;

/** The page's side: reports what it shows, then waits for a click into the editor to place the caret. */
const pageScript = ({ last = null, blocks = true, caretLine = null, slowKeysAfter = null }) => `
  ${last === null ? '' : `localStorage.setItem('scrivlane-last', ${JSON.stringify(last)});`}
  ${slowKeysAfter === null ? '' : `
  // The page takes each key after the first ${slowKeysAfter} slowly, as on a loaded machine: the last ones
  // still wait in WebKit's queue, each behind the page's answer to the one before, when the close comes.
  let keysSeen = 0;
  addEventListener('keydown', () => {
    if (++keysSeen <= ${slowKeysAfter}) return;
    const end = performance.now() + ${SLOW_KEY_MS};
    while (performance.now() < end);
  }, true);`}
  const shown = () => {
    const content = document.querySelector('.cm-content');
    return {
      name: document.querySelector('.sb-name')?.textContent ?? null,
      count: document.querySelector('.sb-count')?.textContent ?? null,
      pos: document.querySelector('.sb-pos')?.textContent ?? null,
      editor: content ? [...content.querySelectorAll('.cm-line')].slice(0, 5).map((l) => l.textContent).join('\\n') : null,
      tail: content?.querySelector('.cm-line:last-child')?.textContent ?? null,
      error: document.querySelector('.error-banner')?.textContent ?? null,
      tree: [...document.querySelectorAll('.file-tree .t-name')].map((n) => n.textContent).join('|'),
    };
  };
  window.__scrivlane.listen('scrivlane://menu-action', (id) => {
    if (id === 'quit') report({ step: 'quit', ...shown() });
  });
  // The conflict banner as it comes, changes and goes, with its buttons' places; the text shown
  // whenever it changes.
  let lastBanner = null;
  let lastShown = null;
  setInterval(() => {
    const banner = document.querySelector('.conflict-banner');
    const buttons = {};
    for (const b of banner?.querySelectorAll('button') ?? []) {
      const r = b.getBoundingClientRect();
      buttons[b.dataset.choice] = { x: r.left + r.width / 2, y: r.top + r.height / 2 };
    }
    const now = banner ? JSON.stringify({ text: banner.textContent.trim(), buttons }) : 'none';
    if (now !== lastBanner) {
      lastBanner = now;
      report(banner ? { step: 'conflict', text: banner.textContent.trim(), buttons, ...shown() } : { step: 'no-conflict', ...shown() });
    }
    const text = JSON.stringify(shown());
    if (text !== lastShown) {
      lastShown = text;
      report({ step: 'shown', tabs: document.querySelectorAll('.tbar-tab').length, ...shown() });
    }
  }, 100);
  window.addEventListener('DOMContentLoaded', async () => {
    try {
      const content = await until(() => document.querySelector('.cm-content'), 60000);
      ${blocks ? "await until(() => document.querySelector('.md-block'), 60000);" : ''}
      await sleep(1000);
      const r = content.getBoundingClientRect();
      const clicked = new Promise((resolve) => window.addEventListener('mouseup', resolve, { once: true, capture: true }));
      report({ step: 'loaded', rect: { left: r.left, top: r.top }, innerHeight, ...shown() });
      // The caret is placed after the driver's click, which lands where the click is: the editor may
      // have the keyboard before it, and a caret placed then was moved by the click.
      await clicked;
      await until(() => content.contains(document.activeElement), 60000);
      await sleep(200);
      ${caretLine === null ? '' : `
      const range = document.createRange();
      range.selectNodeContents(content.querySelectorAll('.cm-line')[${caretLine - 1}]);
      range.collapse(false);
      getSelection().removeAllRanges();
      getSelection().addRange(range);
      await sleep(200);`}
      report({ step: 'ready', ...shown() });
    } catch (e) {
      report({ step: 'failed', message: e instanceof Error ? e.message : String(e) });
    }
  });
`;

/**
 * One run of the application on `home`. `drive(app)` acts as the user once the page has loaded;
 * `app.step(name)` waits for a report of the page, `app.clickEditor()` clicks into the editor and
 * waits until the caret is placed. Resolves with the run, the page's reports and the driver's error.
 */
async function session(home, options, drive, timeoutMs = 90000) {
  const log = reportLog();
  const lines = log.lines;
  let driving = null;
  let display;
  let pid;
  const step = async (name, ms = 60000) => {
    const found = await log.first((l) => l.step === name, { ms });
    if (!found) throw new Error(`the page never reported ${name}`);
    return found;
  };
  const run = await runApp({
    binary,
    home,
    timeoutMs,
    pageScript: pageScript(options),
    onDisplay: (d, p) => {
      display = d;
      pid = p;
    },
    onLine: (line) => {
      log.add(line);
      if (line.step !== 'loaded' || driving) return;
      driving = (async () => {
        const window = await appWindow(display, pid);
        await xdotool(display, 'windowfocus', '--sync', window.id);
        const app = {
          display,
          window,
          loaded: line,
          step,
          keys: (...args) => xdotool(display, ...args),
          // The page fills the window below the header bar.
          clickEditor: async () => {
            const top = window.y + window.height - line.innerHeight;
            await xdotool(display, 'mousemove', '--sync', String(window.x + line.rect.left + 30), String(top + line.rect.top + 10), 'click', '1');
            return step('ready');
          },
          closeButton: { x: window.x + window.width - 28, y: window.y + 27 },
          /** The first report from now on that `test` accepts, or null when none came in time. */
          next: (test, ms = 15000) => log.first(test, { since: lines.length, ms }),
          /** A click on a point of the page. */
          clickPage: async ({ x, y }) => {
            const top = window.y + window.height - line.innerHeight;
            await xdotool(display, 'mousemove', '--sync', String(Math.round(window.x + x)), String(Math.round(top + y)), 'click', '1');
          },
        };
        await drive(app);
      })().then(
        () => null,
        (e) => e,
      );
    },
  });
  if (run.skipped) {
    console.log('new user e2e: skipped, Xvfb cannot start here');
    process.exit(SKIP);
  }
  const driveError = driving ? await driving : new Error('the page never reported it had loaded');
  const failed = lines.find((l) => l.step === 'failed' || l.step === 'page-error');
  const problems = [];
  if (driveError) problems.push(String(driveError.message ?? driveError));
  if (failed) problems.push(`the page script failed: ${failed.message}`);
  if (run.timedOut || run.code !== 0) problems.push(`the application ${howItEnded(run)}`);
  return { run, lines, problems, step: (name) => lines.find((l) => l.step === name) };
}

/** A document in the home's documents folder, opened at start-up as the last one. */
function lastDocument(home, name, text) {
  const file = join(home.docs, name);
  writeFileSync(file, text);
  return file;
}

/** The Markdown files under `folder`, with their text. */
function notesIn(folder) {
  let entries;
  try {
    entries = readdirSync(folder, { recursive: true });
  } catch {
    return [];
  }
  return entries.filter((f) => f.endsWith('.md')).map((f) => ({ name: f, text: readFileSync(join(folder, f), 'utf8') }));
}

const show = (text) => JSON.stringify(text.length > 120 ? text.slice(0, 60) + '…' + text.slice(-60) : text);
const expectFile = (file, want) => {
  const bytes = readFileSync(file, 'utf8');
  return bytes === want ? [] : [`the file holds ${show(bytes)}, not ${show(want)}`];
};

/**
 * Typed at `gapMs` between keys into the first line's end, then Ctrl+Q or the close button at once;
 * with `slowKeysAfter`, the page takes every key after that many slowly.
 */
function typeThenClose({ name, bytes, typed, gapMs, close, slowKeysAfter = null }) {
  return async () => {
    const home = tempHome();
    const text = bytes ? documentOf(bytes) : '# Title\n\nA paragraph.\n';
    const file = lastDocument(home, 'typed.md', text);
    const firstLineEnd = text.indexOf('\n');
    const s = await session(home, { last: file, caretLine: 1, slowKeysAfter }, async (app) => {
      await app.clickEditor();
      const { x, y } = app.closeButton;
      // The pointer waits over the close button while the keys go in, as a hand would.
      if (close === 'button') await app.keys('mousemove', '--sync', String(x), String(y));
      // xdotool's type takes every word after it as text: the close is a second call.
      await app.keys('type', '--delay', String(gapMs), typed);
      await app.keys(...(close === 'button' ? ['click', '1'] : ['key', 'ctrl+q']));
    }, 180000);
    const want = text.slice(0, firstLineEnd) + typed + text.slice(firstLineEnd);
    const problems = [...s.problems, ...expectFile(file, want)];
    home.cleanup();
    return { [name]: problems };
  };
}

/** The first 200 keys of a fast typist: letters and digits, so that a key out of order shows. */
const FAST_KEYS = Array.from({ length: 200 }, (_, i) => '0123456789abcdefghijklmnopqrstuvwxyz'[i % 36]).join('');

const scenarios = {
  // Ctrl+Q and the close button right after the last key: the keys still on their way to the page.
  'quit-right-after-typing': typeThenClose({ name: 'quit-right-after-typing', typed: ' abcdefghijkl', gapMs: 30, close: 'quit' }),
  'close-button-right-after-typing': typeThenClose({ name: 'close-button-right-after-typing', typed: ' abcdefghijkl', gapMs: 30, close: 'button' }),
  'quit-right-after-typing-1mb': typeThenClose({ name: 'quit-right-after-typing-1mb', bytes: 1_000_000, typed: ' abcdefghijkl', gapMs: 30, close: 'quit' }),
  // A page slow to take its keys: the last ten are still queued long after Ctrl+Q or the close button.
  'fast-typist-100kb': typeThenClose({ name: 'fast-typist-100kb', bytes: 100_000, typed: FAST_KEYS, gapMs: 10, close: 'quit', slowKeysAfter: 190 }),
  'close-button-behind-slow-keys': typeThenClose({ name: 'close-button-behind-slow-keys', typed: FAST_KEYS.slice(0, 40), gapMs: 10, close: 'button', slowKeysAfter: 30 }),

  // Start-up with nothing to open (the welcome note was seen before): the empty editor becomes an
  // untitled note as the user types.
  'untitled-note-keeps-typing-order': async () => {
    const home = tempHome();
    const data = join(home.env.XDG_DATA_HOME, 'com.scrivlane.desktop');
    mkdirSync(data, { recursive: true });
    writeFileSync(join(data, 'welcome-seeded'), '1');
    const typed = 'hello world typing test';
    const s = await session(home, { blocks: false }, async (app) => {
      await app.clickEditor();
      await app.keys('type', '--delay', String(PERSON_MS), typed);
      await new Promise((r) => setTimeout(r, SAVE_WAIT_MS));
      await app.keys('key', 'ctrl+q');
    });
    const notes = notesIn(join(home.docs, 'scrivlane'));
    home.cleanup();
    const [loaded, quit] = [s.step('loaded'), s.step('quit')];
    const order = [...s.problems];
    if (notes.length !== 1 || notes[0].text !== typed) order.push(`the workspace holds ${JSON.stringify(notes)}, not one note of ${show(typed)}`);
    if (quit?.pos !== `1:${typed.length + 1}`) order.push(`the caret is at ${quit?.pos}, not at the end of what was typed`);
    const count = [];
    if (!loaded) count.push('the page never loaded');
    else if (loaded.name !== '' || (loaded.count !== null && !/\d/.test(loaded.count))) count.push(`with no document open the status bar shows name ${show(loaded.name ?? '')} and count ${show(loaded.count ?? '')}`);
    return { 'untitled-note-keeps-typing-order': order, 'no-document-no-count': count };
  },
  // A note of the user's own, renamed from its heading, is what the next start opens.
  'renamed-note-reopens': async () => {
    const home = tempHome();
    const workspace = join(home.docs, 'scrivlane');
    const first = await session(home, {}, async (app) => {
      await app.clickEditor();
      // Each step waits for the last one's effect: on a loaded machine the new note, and its new name,
      // can come later than any pause.
      const made = app.next((l) => l.step === 'shown' && l.name?.startsWith('未命名'), 30000);
      await app.keys('key', 'ctrl+n');
      if (!(await made)) throw new Error('Ctrl+N showed no new note');
      const renamed = app.next((l) => l.step === 'shown' && l.name === 'My first note.md', 30000);
      await app.keys('type', '--delay', String(PERSON_MS), '# My first note');
      await renamed;
      await app.keys('key', 'ctrl+q');
    });
    const reopen = [...first.problems];
    const own = notesIn(workspace).filter((n) => n.name !== '你好，写作者.md');
    if (own.length !== 1 || own[0].name !== 'My first note.md' || own[0].text !== '# My first note') {
      reopen.push(`after the first run the workspace holds ${JSON.stringify(own)}`);
    }
    const second = await session(home, { blocks: false }, (app) => app.keys('key', 'ctrl+q'));
    reopen.push(...second.problems);
    const shown = second.step('loaded');
    if (shown?.name !== 'My first note.md' || !shown?.editor?.startsWith('# My first note')) {
      reopen.push(`the next start shows ${show(shown?.name ?? '')} holding ${show(shown?.editor ?? '')}`);
    }
    home.cleanup();
    return { 'renamed-note-reopens': reopen };
  },

  // A new user's first start: the welcome note names the keys of this platform, and the menu's
  // Chinese titles are drawn as characters. The picture of the header bar is compared with one
  // drawn where no font has Chinese characters, which shows each title as boxes of hex digits.
  'first-start': async () => {
    const header = async (app) => {
      const screen = await grabScreen(app.display);
      const region = { x: app.window.x, y: app.window.y, width: Math.floor(app.window.width / 2), height: app.window.height - app.loaded.innerHeight };
      return { screen, region };
    };
    const home = tempHome();
    let drawn;
    const first = await session(home, {}, async (app) => {
      drawn = await header(app);
      await app.keys('key', 'ctrl+q');
    });
    const reference = tempHome();
    const config = join(reference.root, 'fonts.conf');
    writeFileSync(config, NO_CHINESE_FONTS);
    reference.env.FONTCONFIG_FILE = config;
    let boxes;
    const second = await session(reference, {}, async (app) => {
      boxes = await header(app);
      await app.keys('key', 'ctrl+q');
    });
    const menu = [...first.problems, ...second.problems];
    if (drawn && boxes) {
      const differ = differingPixels(drawn, boxes);
      if (differ < 100) {
        const shot = join(tmpdir(), `scrivlane-menu-${process.pid}.png`);
        writeFileSync(shot, pngOf(drawn.screen, drawn.region));
        menu.push(`the menu bar is drawn as where no font has Chinese characters (${differ} pixels differ; picture in ${shot})`);
      }
    }

    const wording = [...first.problems];
    const welcome = notesIn(join(home.docs, 'scrivlane')).find((n) => n.name === '你好，写作者.md');
    if (!welcome) wording.push('no welcome note was seeded');
    else {
      const mac = welcome.text.match(/.*(Cmd|⌘).*/);
      if (mac) wording.push(`the welcome note names the Cmd key: ${show(mac[0])}`);
      if (!welcome.text.includes('<kbd>Ctrl</kbd> + <kbd>O</kbd>')) wording.push('the welcome note does not say that Ctrl + O opens a file');
    }
    if (!first.step('loaded')?.editor?.startsWith('# 你好')) wording.push(`the first start shows ${show(first.step('loaded')?.editor ?? '')}, not the welcome note`);
    home.cleanup();
    reference.cleanup();
    return { 'menu-label-renders-as-glyphs': menu, 'welcome-note-says-ctrl': wording };
  },

  // The editor's automatic closing tag and one typed by hand.
  'closing-tag-typed-by-hand': async () => {
    const home = tempHome();
    const file = lastDocument(home, 'tags.md', '# Tags\n\n\nThe end.\n');
    const s = await session(home, { last: file, caretLine: 3 }, async (app) => {
      await app.clickEditor();
      await app.keys('type', '--delay', String(PERSON_MS), '<div>x</div>');
      await app.keys('key', '--delay', String(PERSON_MS), 'Return');
      await app.keys('type', '--delay', String(PERSON_MS), 'after');
      await new Promise((r) => setTimeout(r, SAVE_WAIT_MS));
      await app.keys('key', 'ctrl+q');
    });
    const problems = [...s.problems, ...expectFile(file, '# Tags\n\n<div>x</div>\nafter\nThe end.\n')];
    home.cleanup();
    return { 'closing-tag-typed-by-hand': problems };
  },
};

// Another program changes the open note (a shell's `printf … >> list.md`). Typed keys reach the file
// or a new note beside it, never nothing; quitting and closing ask first.
const pause = (ms) => new Promise((r) => setTimeout(r, ms));
const hasBanner = (l) => l.step === 'conflict';

/** The note changed outside right after keys typed at the end of it: the banner comes. */
async function typeThenChange(app, typed, file, added) {
  await app.clickEditor();
  await app.keys('key', 'ctrl+End');
  const banner = app.next(hasBanner, 5000);
  const word = typed.replace(/^\n/, '');
  // The change comes once the page has the keys, as when a person stops typing and it happens.
  const took = app.next((l) => l.step === 'shown' && l.tail?.endsWith(word), 5000);
  // A line break is a key of its own: xdotool's type does not press Return for it.
  if (typed.startsWith('\n')) await app.keys('key', 'Return');
  await app.keys('type', '--delay', String(PERSON_MS), word);
  if (!(await took)) return null;
  appendFileSync(file, added);
  return banner;
}

/** Waits until the file holds `want` (a save is on its way), then answers what it holds. */
async function fileSettles(file, want, ms = 5000) {
  const end = Date.now() + ms;
  let bytes = existsSync(file) ? readFileSync(file, 'utf8') : null;
  while (bytes !== want && Date.now() < end) {
    await pause(100);
    bytes = existsSync(file) ? readFileSync(file, 'utf8') : null;
  }
  return bytes === want ? [] : [`${file} holds ${show(bytes ?? '(nothing)')}, not ${show(want)}`];
}

const externalChangeScenarios = {
  'external-change': async () => {
    const home = tempHome();
    const file = lastDocument(home, 'list.md', '# Shop\n\n- milk\n');
    const copy = (n) => join(home.docs, `list ${n}.md`);
    const r = {
      'external-change-reloads-note-without-edits': [],
      'external-change-with-edits-asks': [],
      'conflict-choice-reload': [],
      'conflict-choice-keep-mine': [],
      'conflict-choice-save-as-new': [],
      'conflict-tab-close-asks': [],
      'conflict-quit-asks': [],
    };
    // A case the run never got to (an earlier step failed) fails too.
    const reached = new Set();
    const at = (name) => (reached.add(name), r[name]);
    let disk = '';
    const s = await session(home, { last: file, caretLine: 1 }, async (app) => {
      await app.clickEditor();
      // No edits: the note takes the file in place, the caret where it was.
      let problems = at('external-change-reloads-note-without-edits');
      const reloaded = app.next((l) => l.step === 'shown' && l.editor?.includes('- bread'), 5000);
      appendFileSync(file, '\n- bread\n');
      const shown = await reloaded;
      if (!shown) problems.push('the note never showed the line another program added');
      else if (shown.pos !== '1:7') problems.push(`the caret moved to ${shown.pos}`);
      if (await app.next(hasBanner, 1000)) problems.push('a note without edits got the conflict banner');

      // The issue's own steps: typed " butter", the file changed meanwhile.
      problems = at('external-change-with-edits-asks');
      const banner = app.next(hasBanner, 5000);
      await app.keys('type', '--delay', String(PERSON_MS), ' butter');
      appendFileSync(file, '- eggs\n');
      disk = readFileSync(file, 'utf8');
      let asked = await banner;
      if (!asked) {
        problems.push('no banner came');
        return;
      }
      await pause(1500);
      await app.keys('key', 'ctrl+s');
      await pause(1000);
      problems.push(...expectFile(file, disk));

      // Each way out is one click.
      const clean = () => app.next((l) => l.step === 'no-conflict', 5000);
      problems = at('conflict-choice-reload');
      let gone = clean();
      const dropped = app.next((l) => l.step === 'shown' && l.editor?.startsWith('# Shop\n'), 5000);
      await app.clickPage(asked.buttons.reload);
      if (!(await gone)) problems.push('the banner stayed');
      if (!(await dropped)) problems.push("the editor still holds the user's text");
      problems.push(...expectFile(file, disk));

      problems = at('conflict-choice-keep-mine');
      asked = await typeThenChange(app, 'butter', file, '- tea\n').catch(() => null);
      if (!asked) return problems.push('no banner came');
      const mine = disk + 'butter';
      gone = clean();
      await app.clickPage(asked.buttons.keep);
      if (!(await gone)) problems.push('the banner stayed');
      problems.push(...(await fileSettles(file, mine)));
      disk = mine;

      problems = at('conflict-choice-save-as-new');
      asked = await typeThenChange(app, ' jam', file, '\n- tea\n').catch(() => null);
      if (!asked) return problems.push('no banner came');
      const theirs = readFileSync(file, 'utf8');
      gone = clean();
      const opened = app.next((l) => l.step === 'shown' && l.name === 'list 2.md', 5000);
      await app.clickPage(asked.buttons.copy);
      if (!(await gone)) problems.push('the banner stayed');
      problems.push(...(await fileSettles(copy(2), disk + ' jam')), ...(await fileSettles(file, theirs)));
      if (!(await opened)) problems.push('the new note was not shown');
      const copied = disk + ' jam';
      disk = theirs;

      // Ctrl+W on the new note, in conflict: the tab stays until the user chose.
      problems = at('conflict-tab-close-asks');
      asked = await typeThenChange(app, '!', copy(2), 'other\n').catch(() => null);
      if (!asked) return problems.push('no banner came');
      const copyTheirs = readFileSync(copy(2), 'utf8');
      const closing = app.next((l) => hasBanner(l) && l.text.startsWith('关闭前'), 5000);
      await app.keys('key', 'ctrl+w');
      asked = await closing;
      if (!asked) return problems.push('Ctrl+W did not ask');
      await pause(500);
      problems.push(...expectFile(copy(2), copyTheirs));
      const closed = app.next((l) => l.step === 'shown' && l.tabs === 1 && l.name === 'list.md', 5000);
      await app.clickPage(asked.buttons.keep);
      if (!(await closed)) problems.push('the tab did not close after the choice');
      problems.push(...(await fileSettles(copy(2), copied + '!')));

      // Ctrl+Q with a conflict: the window stays and asks; the choice then quits.
      problems = at('conflict-quit-asks');
      asked = await typeThenChange(app, '\nfig', file, '- plum\n').catch(() => null);
      if (!asked) return problems.push('no banner came');
      const quitting = app.next((l) => hasBanner(l) && l.text.startsWith('关闭前'), 5000);
      await app.keys('key', 'ctrl+q');
      asked = await quitting;
      if (!asked) return problems.push('Ctrl+Q did not ask');
      await pause(500);
      await app.clickPage(asked.buttons.copy);
    }, 180000);
    const quit = r['conflict-quit-asks'];
    for (const [name, problems] of Object.entries(r)) if (!reached.has(name)) problems.push('not reached: an earlier step failed');
    quit.push(...expectFile(file, disk + '- plum\n'));
    if (!existsSync(copy(3))) quit.push('the user\'s version is in no file');
    else quit.push(...expectFile(copy(3), disk + '\nfig'));
    r['external-change-reloads-note-without-edits'].push(...s.problems);
    home.cleanup();
    return r;
  },

  // The window's close button behaves as Ctrl+Q.
  'external-change-close-button': async () => {
    const home = tempHome();
    const file = lastDocument(home, 'list.md', '# Shop\n\n- milk\n');
    const problems = [];
    const s = await session(home, { last: file, caretLine: 1 }, async (app) => {
      const asked = await typeThenChange(app, '\nbutter', file, '- bread\n').catch(() => null);
      if (!asked) return problems.push('no banner came');
      const closing = app.next((l) => hasBanner(l) && l.text.startsWith('关闭前'), 5000);
      await app.keys('mousemove', '--sync', String(app.closeButton.x), String(app.closeButton.y), 'click', '1');
      const ask = await closing;
      if (!ask) return problems.push('the close button did not ask');
      await pause(500);
      problems.push(...expectFile(file, '# Shop\n\n- milk\n- bread\n'));
      await app.clickPage(ask.buttons.keep);
    });
    problems.push(...s.problems, ...expectFile(file, '# Shop\n\n- milk\n\nbutter'));
    home.cleanup();
    return { 'conflict-close-button-asks': problems };
  },

  // Another program renames or deletes the open note's folder (a shell's `mv`): the banner offers
  // the ways out, the tree shows the folder where it is now, nothing is lost on a close; and an
  // error line goes once a later save succeeds.
  'folder-gone': async () => {
    const home = tempHome();
    // The workspace, as it is made on first start.
    const ws = join(home.docs, 'scrivlane');
    const folder = join(ws, 'proj');
    mkdirSync(folder, { recursive: true });
    const file = lastDocument(home, 'scrivlane/proj/plan.md', '# Plan');
    const r = {
      'gone-folder-renamed-asks': [],
      'gone-choice-save-at-old-place': [],
      'gone-choice-save-as-new': [],
      'gone-quit-asks-then-closes': [],
      'error-line-goes-after-a-save': [],
    };
    const reached = new Set();
    const at = (name) => (reached.add(name), r[name]);
    const isGone = (l) => hasBanner(l) && l.text.includes('已不在原处');
    /** Types `word` at the end of the note, after another program did `act`: the banner comes. */
    const typeAfter = async (app, act, word) => {
      act();
      const banner = app.next(isGone, 8000);
      await app.clickEditor();
      await app.keys('key', 'ctrl+End');
      await app.keys('type', '--delay', String(PERSON_MS), word);
      return banner;
    };
    const s = await session(home, { last: file, caretLine: 1 }, async (app) => {
      let problems = at('error-line-goes-after-a-save');
      chmodSync(file, 0o444);
      const shownError = app.next((l) => l.step === 'shown' && l.error?.includes('只读'), 8000);
      await app.clickEditor();
      await app.keys('key', 'ctrl+End');
      await app.keys('type', '--delay', String(PERSON_MS), ' x');
      if (!(await shownError)) return problems.push('the failed save showed no error');
      chmodSync(file, 0o644);
      const cleared = app.next((l) => l.step === 'shown' && l.error === null, 8000);
      await app.keys('type', '--delay', String(PERSON_MS), 'y');
      if (!(await cleared)) problems.push('the error line stayed after a save succeeded');
      problems.push(...(await fileSettles(file, '# Plan xy')));

      problems = at('gone-folder-renamed-asks');
      // Watched from before the rename: the tree may be listed again before the banner shows.
      let tree = null;
      const relisted = app.next((l) => l.step === 'shown' && (tree = l.tree).includes('renamed') && !l.tree.includes('proj'), 15000);
      let asked = await typeAfter(app, () => renameSync(folder, join(ws, 'renamed')), ' one');
      if (!asked) return problems.push('no banner came');
      const listed = await relisted;
      if (!listed) problems.push(`the tree does not show the folder under its new name: ${tree}`);
      await pause(SAVE_WAIT_MS);
      if (existsSync(file)) problems.push('the note was written at its old place unasked');
      problems.push(...expectFile(join(ws, 'renamed/plan.md'), '# Plan xy'));

      problems = at('gone-choice-save-at-old-place');
      let clean = app.next((l) => l.step === 'no-conflict', 5000);
      await app.clickPage(asked.buttons.restore);
      if (!(await clean)) problems.push('the banner stayed');
      problems.push(...(await fileSettles(file, '# Plan xy one')));

      problems = at('gone-choice-save-as-new');
      asked = await typeAfter(app, () => rmSync(folder, { recursive: true }), ' two');
      if (!asked) return problems.push('no banner came');
      clean = app.next((l) => l.step === 'no-conflict', 5000);
      const opened = app.next((l) => l.step === 'shown' && l.name === 'plan 2.md', 5000);
      await app.clickPage(asked.buttons.copy);
      if (!(await clean)) problems.push('the banner stayed');
      if (!(await opened)) problems.push('the new note was not shown');
      problems.push(...(await fileSettles(join(ws, 'plan 2.md'), '# Plan xy one two')));
      if (existsSync(file)) problems.push('the note was written at its old place');

      // Ctrl+Q with the note gone: the window stays and asks; closing it then drops the text, as chosen.
      problems = at('gone-quit-asks-then-closes');
      const second = join(ws, 'plan 2.md');
      asked = await typeAfter(app, () => renameSync(second, join(ws, 'moved.md')), ' three');
      if (!asked) return problems.push('no banner came');
      const quitting = app.next((l) => isGone(l) && l.text.startsWith('关闭前'), 5000);
      await app.keys('key', 'ctrl+q');
      asked = await quitting;
      if (!asked) return problems.push('Ctrl+Q did not ask');
      await pause(SAVE_WAIT_MS);
      if (existsSync(second)) problems.push('the note was written at its old place unasked');
      await app.clickPage(asked.buttons.discard);
    }, 180000);
    for (const [name, problems] of Object.entries(r)) if (!reached.has(name)) problems.push('not reached: an earlier step failed');
    r['gone-folder-renamed-asks'].push(...s.problems);
    const quit = r['gone-quit-asks-then-closes'];
    if (existsSync(join(ws, 'plan 2.md'))) quit.push('the dropped text was written after all');
    quit.push(...expectFile(join(ws, 'moved.md'), '# Plan xy one two'));
    home.cleanup();
    return r;
  },
};

// The system's fonts less every one that has Chinese characters.
const NO_CHINESE_FONTS = `<?xml version="1.0"?>
<!DOCTYPE fontconfig SYSTEM "urn:fontconfig:fonts.dtd">
<fontconfig>
  <include ignore_missing="yes">/etc/fonts/fonts.conf</include>
  <selectfont><rejectfont>
    ${['zh-cn', 'zh-tw', 'zh-hk', 'ja', 'ko'].map((lang) => `<pattern><patelt name="lang"><string>${lang}</string></patelt></pattern>`).join('\n    ')}
  </rejectfont></selectfont>
</fontconfig>
`;

/** How many pixels of two pictures of the same region differ clearly. */
function differingPixels(a, b) {
  let n = 0;
  for (let y = 0; y < a.region.height; y++) {
    for (let x = 0; x < a.region.width; x++) {
      const p = a.screen.rgb(a.region.x + x, a.region.y + y);
      const q = b.screen.rgb(b.region.x + x, b.region.y + y);
      if (Math.abs(p[0] - q[0]) + Math.abs(p[1] - q[1]) + Math.abs(p[2] - q[2]) > 60) n++;
    }
  }
  return n;
}

let failed = 0;
let passed = 0;
let pending = 0;
for (const [name, scenario] of Object.entries({ ...scenarios, ...externalChangeScenarios })) {
  if (wanted.size > 0 && !wanted.has(name)) continue;
  const results = await scenario();
  for (const [caseName, problems] of Object.entries(results)) {
    const known = PENDING.get(caseName);
    if (problems.length === 0 && !known) {
      passed++;
      console.log(`ok      ${caseName}`);
    } else if (problems.length === 0) {
      failed++;
      console.log(`FAIL    ${caseName}: passes now; take it off the pending list`);
    } else if (known) {
      pending++;
      console.log(`pending ${caseName} (${known}): ${problems.join('; ')}`);
    } else {
      failed++;
      console.log(`FAIL    ${caseName}: ${problems.join('; ')}`);
    }
  }
}
console.log(`new user e2e: ${passed} passed, ${failed} failed, ${pending} pending`);
process.exit(failed > 0 ? 1 : 0);
