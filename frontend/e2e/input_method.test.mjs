// End-to-end in the real window, typing through an input method: GTK's own module composes a
// character from its code (Ctrl+Shift+U, "4e2d", Space gives 中) as a pinyin engine composes one from
// its spelling, with the same composition events in the page. Text still being composed is never
// saved; switching notes during a composition ends it in the note where it began and the editor
// still takes keys; a shortcut acts after the keys typed before it however many events the input
// method added; typing at 25 keys/s while the page is kept busy lands in order, bytes exact. Then,
// where ibus and its pinyin engine run, pinyin typed and picked with Space lands in the file.
// Usage: node e2e/input_method.test.mjs <scrivlane binary> [--shots folder]
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, tempHome, windowTestArgs } from './harness.mjs';
import { pageActions, runDriven } from './user_driver.mjs';

const { binary, shots } = windowTestArgs('input method e2e');
const { check, conclude, ranThrough } = checklist();

const FAST_MS = 40; // 25 keys a second
const SENTENCE = 'the quick brown fox jumps over the lazy dog while five boxing wizards jump quickly and pack my box';

/** Notes A and B in a fresh workspace; A is opened first. */
function workspaceHome() {
  const home = tempHome();
  const workspace = join(home.docs, 'scrivlane');
  mkdirSync(workspace, { recursive: true });
  const a = join(workspace, 'A.md');
  const b = join(workspace, 'B.md');
  writeFileSync(a, '# A\n\n');
  writeFileSync(b, '# B\n\n');
  return { home, workspace, a, b };
}

const read = (path) => (existsSync(path) ? readFileSync(path, 'utf8') : null);
const untitledNotes = (workspace) => readdirSync(workspace).filter((n) => n.startsWith('未命名')).map((n) => read(join(workspace, n)));

// The page's side: names each input it wants, waits until the window shows its effect, reports.
const pageScript = (a, b, shotsWanted) => `
  localStorage.setItem('scrivlane-last', ${JSON.stringify(a)});
  ${pageActions}
  const lines = () => [...document.querySelectorAll('.cm-content .cm-line')].map((l) => l.textContent).join('\\n');
  const shownName = () => document.querySelector('.sb-name')?.textContent ?? '';
  const keys = (...k) => act({ act: 'key', keys: k });
  const type = (text) => act({ act: 'type', text });
  let composing = '';
  addEventListener('compositionupdate', (e) => (composing = e.data), true);
  addEventListener('compositionend', () => (composing = ''), true);
  // Keeps the page busy: 120 ms of work in every 160, as a large document's rendering does.
  let busy = 0;
  const keepBusy = (on) => {
    clearInterval(busy);
    if (on) busy = setInterval(() => { const end = performance.now() + 120; while (performance.now() < end); }, 160);
  };
  // A probe that reports every key, as one written to watch a user's typing would.
  let probing = false;
  addEventListener('keydown', (e) => { if (probing) report({ step: 'key', key: e.key }); }, true);
  const endOfText = () => click(document.querySelector('.cm-content .cm-line:last-child'));
  const shot = (name) => ${shotsWanted ? "act({ act: 'shot', name })" : 'undefined'};

  window.addEventListener('DOMContentLoaded', async () => {
    try {
      await until(() => shownName() === 'A.md' && document.querySelector('.t-row[data-path="${b}"]'), 20000);
      await sleep(500);
      endOfText();
      await until(() => document.activeElement?.classList.contains('cm-content'));

      // Composing: the code shows underlined in the text until Space picks the character.
      keys('ctrl+shift+u');
      type('4e2d');
      await until(() => composing === 'u4e2d');
      shot('composing');
      await sleep(2500);
      report({ step: 'composing', editor: lines() });
      keys('space');
      await until(() => lines().includes('中') && composing === '');
      await sleep(1500);
      report({ step: 'committed', editor: lines() });

      // A composition under way when another note is picked.
      keys('ctrl+shift+u');
      type('4e');
      await until(() => composing === 'u4e');
      click(document.querySelector('.t-row[data-path="${b}"]'));
      await until(() => shownName() === 'B.md');
      await sleep(300);
      type('xyz');
      await until(() => lines().includes('xyz'), 5000).catch(() => null);
      await sleep(1500);
      report({ step: 'switched', editor: lines(), composing });

      // Characters composed (each commit brings the page a key event more than was pressed), keys the
      // input method swallows (no hex digits for a code: the page gets no event for them), then keys
      // typed fast, a shortcut, and 25 keys a second on, the page busy and every key reported.
      endOfText();
      for (let i = 0; i < 3; i++) { keys('ctrl+shift+u'); type('4e2d'); keys('space'); }
      await until(() => (lines().match(/中/g) ?? []).length === 3);
      for (let i = 0; i < 8; i++) {
        keys('ctrl+shift+u');
        act({ act: 'type', text: 'ghjklmnopqrstvw', delayMs: 20 });
        keys('Escape');
      }
      await sleep(1000);
      keepBusy(true);
      probing = true;
      type('abc');
      keys('ctrl+n');
      act({ act: 'type', text: ${JSON.stringify(SENTENCE)}, delayMs: ${FAST_MS} });
      await until(() => shownName().startsWith('未命名'), 30000);
      await until(() => lines().endsWith('box'), 30000).catch(() => null);
      probing = false;
      keepBusy(false);
      await sleep(2000);
      shot('typed');
      report({ step: 'shortcut', editor: lines() });
    } catch (e) {
      const rows = [...document.querySelectorAll('.t-row')].map((r) => r.dataset.name);
      report({ step: 'failed', message: \`\${e}: showing \${shownName()}, editor \${JSON.stringify(lines())}, rows \${rows}\` });
    }
    await sleep(300);
    await finish();
  });
`;

async function simpleModuleRun() {
  const { home, workspace, a, b } = workspaceHome();
  const disk = {};
  const run = await runDriven({
    binary,
    home,
    shots,
    timeoutMs: 150000,
    env: { GTK_IM_MODULE: 'gtk-im-context-simple' },
    pageScript: pageScript(a, b, Boolean(shots)),
    onLine: (line) => {
      if (['composing', 'committed', 'switched', 'shortcut'].includes(line.step)) {
        disk[line.step] = { a: read(a), b: read(b), untitled: untitledNotes(workspace) };
      }
    },
  });
  const by = ranThrough(run, home, 'input method e2e');
  for (const e of run.driverErrors) check(false, `input went through: ${e}`);
  const step = (name) => ({ ...by(name), disk: disk[name] ?? {} });

  const composing = step('composing');
  check(composing.editor?.includes('u4e2d') && composing.disk.a === '# A\n\n',
        `text being composed shows but is not saved (editor ${JSON.stringify(composing.editor)}, file ${JSON.stringify(composing.disk.a)})`);
  const committed = step('committed');
  check(committed.disk.a === '# A\n\n中', `the picked character is saved alone (${JSON.stringify(committed.disk.a)})`);

  const switched = step('switched');
  const aAfter = switched.disk.a;
  check(aAfter === '# A\n\n中' || aAfter === '# A\n\n中u4e',
        `a composition under way when B was picked ended in A (A holds ${JSON.stringify(aAfter)})`);
  check(switched.editor?.includes('xyz') && !/u4e|中/.test(switched.editor) && switched.composing === '',
        `B takes the keys typed next, and nothing of A's composition (${JSON.stringify(switched.editor)})`);
  check(switched.disk.b?.includes('xyz') && !/u4e|中/.test(switched.disk.b ?? ''), `B's file holds what was typed in it (${JSON.stringify(switched.disk.b)})`);

  // Keys typed on after Ctrl+N go to the old note only until the new one is shown: a moment, not
  // until the typing stops (the shortcut used to wait on keys the input method had swallowed).
  const shortcut = step('shortcut');
  const inB = /^xyz# B\n\n中中中abc(.*)$/s.exec(shortcut.disk.b ?? '');
  check(inB !== null, `keys typed before Ctrl+N stay in the note they were typed in (B holds ${JSON.stringify(shortcut.disk.b)})`);
  const typed = shortcut.disk.untitled ?? [];
  const beforeSwitch = inB?.[1] ?? '';
  check(typed.length === 1 && beforeSwitch + typed[0] === SENTENCE,
        `25 keys a second through the input method module on a busy page land in order, none lost (B got ${JSON.stringify(beforeSwitch)}, the new note ${JSON.stringify(typed)})`);
  check(typed.length === 1 && typed[0].length >= SENTENCE.length / 2,
        `Ctrl+N acted while the typing went on: the new note got ${typed[0]?.length ?? 0} of ${SENTENCE.length} keys`);
  conclude(home, run.stderr);
}

/**
 * ibus with its pinyin engine on the run's display, when both are installed and the daemon comes up:
 * the environment for the app and a stop, or why not.
 */
function startIbus(display, env) {
  const have = (tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0;
  if (!have('ibus-daemon') || !have('ibus')) return { why: 'ibus is not installed' };
  const withDisplay = { ...process.env, ...env, DISPLAY: display };
  const daemon = spawn('ibus-daemon', ['--replace', '--panel=disable'], { env: withDisplay, stdio: 'ignore', detached: true });
  const ibus = (...args) => spawnSync('ibus', args, { env: withDisplay, encoding: 'utf8', timeout: 5000 });
  const end = Date.now() + 15000;
  while (Date.now() < end) {
    ibus('engine', 'libpinyin');
    if (ibus('engine').stdout?.trim() === 'libpinyin') {
      return { env: { GTK_IM_MODULE: 'ibus' }, stop: () => process.kill(-daemon.pid, 'SIGTERM') };
    }
    execFileSync('sleep', ['0.3']);
  }
  try { process.kill(-daemon.pid, 'SIGTERM'); } catch {}
  return { why: 'ibus-daemon did not come up with the libpinyin engine' };
}

// Pinyin through ibus: "zhong", Space picks the first candidate, and the file gets a Chinese character.
async function ibusRun() {
  const { home, a } = workspaceHome();
  let started = null;
  const page = `
    localStorage.setItem('scrivlane-last', ${JSON.stringify(a)});
    ${pageActions}
    let compositions = 0;
    addEventListener('compositionstart', () => compositions++, true);
    const lines = () => [...document.querySelectorAll('.cm-content .cm-line')].map((l) => l.textContent).join('\\n');
    window.addEventListener('DOMContentLoaded', async () => {
      try {
        await until(() => document.querySelector('.sb-name')?.textContent === 'A.md', 20000);
        await sleep(500);
          click(document.querySelector('.cm-content .cm-line:last-child'));
        await until(() => document.activeElement?.classList.contains('cm-content'));
        act({ act: 'type', text: 'zhong' });
        await until(() => compositions > 0, 5000).catch(() => null);
        act({ act: 'key', keys: ['space'] });
        await sleep(2500);
        report({ step: 'pinyin', compositions, editor: lines() });
      } catch (e) {
        report({ step: 'failed', message: String(e && e.stack || e) });
      }
      await finish();
    });
  `;
  let onDisk = null;
  const run = await runDriven({
    binary,
    home,
    timeoutMs: 90000,
    pageScript: page,
    beforeApp: (display, env) => (started = startIbus(display, env)),
    onLine: (line) => {
      if (line.step === 'pinyin') onDisk = read(a);
    },
  });
  started?.stop?.();
  if (run.skipped || started?.why) {
    console.log(`ibus case skipped: ${started?.why ?? 'Xvfb cannot start here'}`);
    home.cleanup();
    return;
  }
  const by = ranThrough(run, home, 'input method e2e (ibus)');
  const pinyin = by('pinyin');
  if (!pinyin || pinyin.compositions === 0) {
    console.log('ibus case skipped: ibus came up, but its pinyin engine composed nothing in this X server');
  } else {
    check(/^# A\n\n[\u4e00-\u9fff]+$/.test(onDisk ?? ''), `pinyin picked with Space is saved as Chinese (${JSON.stringify(onDisk)})`);
  }
  conclude(home, run.stderr);
}

await simpleModuleRun();
await ibusRun();
if (shots) console.log(`screenshots in ${shots}`);
