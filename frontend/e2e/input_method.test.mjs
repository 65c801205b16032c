// End-to-end in the real window, typing through an input method: GTK's own module (alone, and as the
// ibus client's stand-in while no daemon runs) composes a character from its code (Ctrl+Shift+U, "4e2d",
// Space gives 中) as a pinyin engine composes one from its spelling, with the same composition events
// in the page. Text still being composed is never
// saved; switching notes during a composition ends it in the note where it began and the editor
// still takes keys; a shortcut acts after the keys typed before it however many events the input
// method added; typing at 25 keys/s while the page is kept busy lands in order, bytes exact. Then,
// where ibus and its pinyin engine run, pinyin composes at the caret and lands in the file as picked.
// Usage: node e2e/input_method.test.mjs <scrivlane binary> [--shots folder]
import { execFileSync, spawn, spawnSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, readdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { appWindow, checklist, tempHome, windowTestArgs } from './harness.mjs';
import { pageActions, runDriven } from './user_driver.mjs';

const { binary, shots } = windowTestArgs('input method e2e');
const { check, conclude, ranThrough } = checklist();

const FAST_MS = 40; // 25 keys a second
// A phrase in pinyin and what the pinyin engine offers first for it (keys out of order spell another).
const PHRASE = 'womendezhongguorenmin';
const PHRASE_PICKED = '我们的中国人民';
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

// Page side: keeps the page busy, 120 ms of work in every 160, as a large document's rendering does.
const keepBusyScript = `
  let busy = 0;
  const keepBusy = (on) => {
    clearInterval(busy);
    if (on) busy = setInterval(() => { const end = performance.now() + 120; while (performance.now() < end); }, 160);
  };
`;

// Page side: waits until the note shown was edited (its dot leaves "saved"; the editor may take what
// the page already shows a moment later) and then written, so that its file holds what the editor does.
const savedScript = `
  const dotSaved = () => document.querySelector('.save-dot')?.classList.contains('saved');
  const written = async () => {
    await until(() => !dotSaved(), 15000).catch(() => null);
    await until(dotSaved, 30000);
  };
`;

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
  ${keepBusyScript}
  // A probe that reports every key, as one written to watch a user's typing would.
  let probing = false;
  addEventListener('keydown', (e) => { if (probing) report({ step: 'key', key: e.key }); }, true);
  const endOfText = () => click(document.querySelector('.cm-content .cm-line:last-child'));
  const shot = (name) => ${shotsWanted ? "act({ act: 'shot', name })" : 'undefined'};
  ${savedScript}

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
      await written();
      report({ step: 'committed', editor: lines() });

      // A composition under way when another note is picked.
      keys('ctrl+shift+u');
      type('4e');
      await until(() => composing === 'u4e');
      click(document.querySelector('.t-row[data-path="${b}"]'));
      await until(() => shownName() === 'B.md');
      await sleep(300);
      type('xyz');
      await until(() => lines().includes('xyz'), 30000).catch(() => null);
      await written();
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
      await written();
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

/**
 * GTK's own composing through `module`: the simple module itself, or ibus where no daemon runs (its
 * client then composes as the simple module does).
 */
async function simpleModuleRun(module) {
  const { home, workspace, a, b } = workspaceHome();
  const disk = {};
  const run = await runDriven({
    binary,
    home,
    shots,
    timeoutMs: 150000,
    env: { GTK_IM_MODULE: module },
    pageScript: pageScript(a, b, Boolean(shots)),
    onLine: (line) => {
      if (['composing', 'committed', 'switched', 'shortcut'].includes(line.step)) {
        disk[line.step] = { a: read(a), b: read(b), untitled: untitledNotes(workspace) };
      }
    },
  });
  console.log(`through ${module}:`);
  const by = ranThrough(run, home, `input method e2e (${module})`);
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

/** A child's first line of output. */
const firstLine = (child) => new Promise((resolve) => {
  let out = '';
  child.stdout.on('data', (d) => {
    out += d;
    if (out.includes('\n')) resolve(out.slice(0, out.indexOf('\n')).trim());
  });
  child.on('exit', () => resolve(''));
});

/**
 * ibus with its pinyin engine and its panel on the run's display, when they are installed and the daemon
 * comes up: the environment for the app, the caret rectangle the daemon was last given, and a stop; or
 * why not. GTK 4's ibus module looks for the daemon on the session bus and, finding none, hands every
 * key past it, so the run gets a session bus of its own.
 */
async function startIbus(display, env) {
  const have = (tool) => spawnSync('sh', ['-c', `command -v ${tool}`]).status === 0;
  const missing = ['ibus-daemon', 'ibus', 'dbus-daemon', 'dbus-monitor'].filter((tool) => !have(tool));
  if (missing.length > 0) return { why: `${missing.join(', ')} not installed` };
  const children = [];
  const stop = () => {
    for (const child of children.reverse()) {
      try { process.kill(-child.pid, 'SIGTERM'); } catch {}
    }
  };
  const start = (command, args, childEnv, stdout = 'ignore') => {
    const child = spawn(command, args, { env: childEnv, stdio: ['ignore', stdout, 'ignore'], detached: true });
    children.push(child);
    return child;
  };
  const bus = start('dbus-daemon', ['--session', '--nofork', '--print-address=1'], process.env, 'pipe');
  const busAddress = await firstLine(bus);
  if (!busAddress) {
    stop();
    return { why: 'the session bus did not start' };
  }
  const withDisplay = { ...process.env, ...env, DISPLAY: display, DBUS_SESSION_BUS_ADDRESS: busAddress };
  start('ibus-daemon', ['--replace'], withDisplay);
  const ibus = (...args) => spawnSync('ibus', args, { env: withDisplay, encoding: 'utf8', timeout: 5000 });
  const pause = () => execFileSync('sleep', ['0.3']);
  const until = (test, ms) => {
    for (const end = Date.now() + ms; Date.now() < end; pause()) if (test()) return true;
    return test();
  };
  const address = () => ibus('address').stdout?.trim() ?? '';
  // The panel draws the candidate window, and on coming up switches to the first keyboard engine: the
  // pinyin engine is chosen once it is there (and it may be missing: the daemon is told the caret all the same).
  const panelUp = () => /true/.test(spawnSync('dbus-send', ['--address=' + address(), '--print-reply=literal',
    '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus', 'org.freedesktop.DBus.NameHasOwner', 'string:org.freedesktop.IBus.Panel'],
  { encoding: 'utf8', timeout: 5000 }).stdout ?? '');
  until(() => address() !== '' && panelUp(), 15000);
  const pinyin = () => ibus('engine').stdout?.trim() === 'libpinyin';
  const chosen = until(() => {
    ibus('engine', 'libpinyin');
    pause();
    if (!pinyin()) return false;
    pause();
    return pinyin(); // still: the panel did not switch back
  }, 15000);
  if (!chosen) {
    stop();
    return { why: 'ibus-daemon did not come up with the libpinyin engine' };
  }
  // What the daemon is told of the caret, heard on its own bus.
  let caret = null;
  const monitor = start('dbus-monitor', ['--address', address(),
    "type='method_call',interface='org.freedesktop.IBus.InputContext',member='SetCursorLocation'"], withDisplay, 'pipe');
  let heard = '';
  monitor.stdout.on('data', (d) => {
    heard += d;
    for (const m of heard.matchAll(/member=SetCursorLocation\n\s*int32 (-?\d+)\n\s*int32 (-?\d+)\n\s*int32 (-?\d+)\n\s*int32 (-?\d+)\n/g)) {
      caret = { x: Number(m[1]), y: Number(m[2]), width: Number(m[3]), height: Number(m[4]) };
    }
    heard = heard.slice(heard.lastIndexOf('member=') === -1 ? heard.length : heard.lastIndexOf('member='));
  });
  await new Promise((resolve) => setTimeout(resolve, 300));
  return { env: { GTK_IM_MODULE: 'ibus', DBUS_SESSION_BUS_ADDRESS: busAddress }, caret: () => caret, stop };
}

// Pinyin through ibus where a person writes: the candidate window opens at the caret; a candidate is
// picked with Space and with a digit; Enter takes the letters as typed, Escape drops them, Backspace
// takes one back; in running text, a list item and a table cell; the file holds exactly that. A
// composition under way when another note is picked ends in its own note.
async function ibusRun() {
  const { home, a, b } = workspaceHome();
  writeFileSync(a, '# A\n\n- one\n\n| a | b |\n| --- | --- |\n| c | d |\n\nend');
  let started = null;
  const page = `
    localStorage.setItem('scrivlane-last', ${JSON.stringify(a)});
    ${pageActions}
    let compositions = 0;
    let composing = '';
    addEventListener('compositionstart', () => compositions++, true);
    addEventListener('compositionupdate', (e) => (composing = e.data), true);
    addEventListener('compositionend', () => (composing = ''), true);
    const lineEls = () => [...document.querySelectorAll('.cm-content .cm-line')];
    const lines = () => lineEls().map((l) => l.textContent).join('\\n');
    ${keepBusyScript}
    ${savedScript}
    const keys = (...k) => act({ act: 'key', keys: k });
    const type = (text) => act({ act: 'type', text });
    const endOf = async (text) => {
      click(lineEls().find((l) => l.textContent === text));
      await sleep(400);
      keys('End');
      await sleep(300);
    };
    // Pinyin typed, then the keys that end its composition.
    const compose = async (pinyin, ...ending) => {
      const before = lines();
      type(pinyin);
      await until(() => composing !== '', 8000);
      await sleep(300);
      keys(...ending);
      await until(() => composing === '' && (lines() !== before || ending.includes('Escape')), 8000);
      await sleep(300);
    };
    window.addEventListener('DOMContentLoaded', async () => {
      try {
        await until(() => document.querySelector('.sb-name')?.textContent === 'A.md', 20000);
        await sleep(500);
        await endOf('end');
        await until(() => document.activeElement?.classList.contains('cm-content'));
        type('zhong');
        await until(() => compositions > 0, 8000).catch(() => null);
        if (compositions === 0) {
          report({ step: 'pinyin', compositions });
          await finish();
          return;
        }
        await sleep(1000);
        const r = getSelection().getRangeAt(0).getBoundingClientRect();
        report({ step: 'caret', innerWidth, innerHeight, left: r.left, top: r.top, height: r.height });
        act({ act: 'shot', name: 'ibus-candidates' });
        keys('space');
        await until(() => composing === '', 8000);
        await compose('guo', '2');
        await compose('ni', 'Return');
        await compose('hao', 'Escape');
        await compose('hao', 'BackSpace', 'space');
        await endOf('- one');
        await compose('zhong', 'space');
        await endOf('| c | d |');
        keys('Left', 'Left', 'Left', 'Left', 'Left', 'Left');
        await compose('zhong', 'space');
        await endOf(lineEls().at(-1).textContent);
        type('guo');
        await until(() => composing !== '', 8000);
        await sleep(300);
        click(document.querySelector('.t-row[data-path="${b}"]'));
        await until(() => document.querySelector('.sb-name')?.textContent === 'B.md');
        await sleep(500);
        await compose('zhong', 'space');
        // A phrase typed at 25 keys a second while the page is kept busy: each key reaches the engine in turn.
        keepBusy(true);
        act({ act: 'type', text: ${JSON.stringify(PHRASE)}, delayMs: ${FAST_MS} });
        await until(() => composing.length >= 7, 10000);
        await sleep(500);
        keys('space');
        await until(() => composing === '', 8000);
        keepBusy(false);
        await written();
        report({ step: 'pinyin', compositions, editor: lines() });
        // Ctrl+N right behind pinyin typed fast: it acts at once, not after keys the engine swallowed
        // and the page will never see.
        act({ act: 'type', text: 'zhongguo', delayMs: ${FAST_MS} });
        await until(() => composing.length >= 2, 8000);
        await sleep(300);
        const asked = Date.now();
        keys('space', 'ctrl+n');
        await until(() => document.querySelector('.sb-name')?.textContent.startsWith('未命名'), 30000);
        report({ step: 'shortcut', ms: Date.now() - asked });
      } catch (e) {
        report({ step: 'failed', message: String(e && e.stack || e) + ' editor ' + JSON.stringify(lines()) });
      }
      await finish();
    });
  `;
  let onDisk = null;
  let bOnDisk = null;
  let told = null;
  let window = null;
  let display = null;
  let pid = null;
  const run = await runDriven({
    binary,
    home,
    shots,
    timeoutMs: 120000,
    pageScript: page,
    beforeApp: async (d, env) => (started = await startIbus(d, env)),
    onDisplay: (d, p) => {
      display = d;
      pid = p;
    },
    onLine: (line) => {
      if (line.step === 'caret') {
        told = started?.caret?.();
        window = appWindow(display, pid);
      }
      if (line.step === 'pinyin') {
        onDisk = read(a);
        bOnDisk = read(b);
      }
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
    // The caret on the screen: the page's rectangle from where the page sits in the window, which the
    // toolkit draws with an even border around the title bar and the page.
    const caret = by('caret');
    const place = await window;
    const border = (place.width - caret.innerWidth) / 2;
    const want = { x: place.x + border + caret.left, y: place.y + place.height - border - caret.innerHeight + caret.top, height: caret.height };
    check(told && Math.abs(told.x - want.x) <= 3 && Math.abs(told.y - want.y) <= 3 && Math.abs(told.height - want.height) <= 3 && told.width <= 4,
          `ibus is given the caret's rectangle (${JSON.stringify(told)}, the caret is at ${JSON.stringify(want)})`);
    const han = '[\\u4e00-\\u9fff]';
    // The composition left when B was picked may stay in A as it was shown, or go.
    const expected = new RegExp(`^# A\\n\\n- one${han}\\n\\n\\| a \\| b \\|\\n\\| --- \\| --- \\|\\n\\| c${han} \\| d \\|\\n\\nend${han}{2}ni${han}(${han}|guo)?$`);
    check(expected.test(onDisk ?? ''),
          `pinyin picked with Space and a digit, taken as typed with Enter, dropped with Escape, shortened with Backspace, in text, a list and a table cell, is saved as typed (${JSON.stringify(onDisk)})`);
    check(new RegExp(`^${han}${PHRASE_PICKED}# B\\n\\n$`).test(bOnDisk ?? ''),
          `a composition under way when B was picked stays out of B, which gets what was typed in it, the phrase typed at 25 keys a second on a busy page whole (${JSON.stringify(bOnDisk)})`);
    const shortcut = by('shortcut');
    check(shortcut !== undefined && shortcut.ms < 2000,
          `Ctrl+N right behind pinyin typed fast opens a new note at once (${shortcut?.ms} ms)`);
  }
  conclude(home, run.stderr);
}

await simpleModuleRun('gtk-im-context-simple');
await simpleModuleRun('ibus');
await ibusRun();
if (shots) console.log(`screenshots in ${shots}`);
