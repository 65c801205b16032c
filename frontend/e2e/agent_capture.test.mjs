// End-to-end in the real window: with capture on, quiet coding-agent transcripts under HOME
// become notes in the workspace by the capture thread's first pass (two of the same title and
// second each a note of its own), while one whose note cannot be written is counted as failed,
// and the page, told by the agent-captured event, says both. Then, as a user: a captured note
// edited in the editor survives switching capture off and on and importing the history.
// Usage: node e2e/agent_capture.test.mjs <path to the scrivlane binary> [--screenshot out.png]
import { mkdirSync, readFileSync, readdirSync, symlinkSync, writeFileSync, utimesSync, existsSync } from 'node:fs';
import { join } from 'node:path';
import { checklist, findBinary, pagePointer, runApp, screenshot, tempHome } from './harness.mjs';

const binary = findBinary(process.argv[2]);
if (!binary) {
  console.error('agent capture e2e: no scrivlane binary given or built');
  process.exit(1);
}
const shotAt = process.argv.indexOf('--screenshot');
const shot = shotAt > 0 ? process.argv[shotAt + 1] : null;

const home = tempHome();
const appData = join(home.env.XDG_DATA_HOME, 'com.scrivlane.desktop');
mkdirSync(appData, { recursive: true });
writeFileSync(join(appData, 'agent.json'), '{"enabled":true,"offsets":{}}');
const transcript = join(home.env.HOME, '.claude/projects/-home-me-site/5f1c7a2e.jsonl');
mkdirSync(join(transcript, '..'), { recursive: true });
writeFileSync(transcript, [
  { type: 'user', message: { role: 'user', content: 'Why is the build red?' } },
  { type: 'assistant', message: { role: 'assistant', content: [{ type: 'text', text: 'A missing semicolon in main.c.' }] } },
  { type: 'ai-title', aiTitle: 'Red build' },
].map((r) => JSON.stringify(r)).join('\n') + '\n');
// Another session of the same title, last written in the same second: it keeps a note of its own.
const twin = join(home.env.HOME, '.claude/projects/-home-me-site/9b2d4e61.jsonl');
writeFileSync(twin, [
  { type: 'user', message: { role: 'user', content: 'Why is CI slow?' } },
  { type: 'assistant', message: { role: 'assistant', content: [{ type: 'text', text: 'Its cache is cold.' }] } },
  { type: 'ai-title', aiTitle: 'Red build' },
].map((r) => JSON.stringify(r)).join('\n') + '\n');
// Quiet for an hour already: the first pass takes it.
const modified = new Date(Date.UTC(2026, 2, 1, 9, 15, 2));
utimesSync(transcript, modified, modified);
utimesSync(twin, modified, modified);
const notes = join(home.env.HOME, 'Documents/scrivlane/AgentChat/Claude Code/2026-03-01');
// A Codex rollout whose note cannot be written (its folder is a link leading out of the workspace):
// the page is told it failed, nothing is written outside, and it is not recorded as captured.
const rollout = join(home.env.HOME, '.codex/sessions/2026/03/01/rollout-1.jsonl');
mkdirSync(join(rollout, '..'), { recursive: true });
writeFileSync(rollout, [
  { type: 'event_msg', payload: { type: 'user_message', message: 'Ship it?' } },
  { type: 'response_item', payload: { type: 'message', role: 'assistant', content: [{ type: 'output_text', text: 'Shipped.' }] } },
].map((r) => JSON.stringify(r)).join('\n') + '\n');
utimesSync(rollout, modified, modified);
const outside = join(home.env.HOME, 'outside');
mkdirSync(outside, { recursive: true });
mkdirSync(join(home.env.HOME, 'Documents/scrivlane/AgentChat'), { recursive: true });
symlinkSync(outside, join(home.env.HOME, 'Documents/scrivlane/AgentChat/Codex'));

const page = `
  const $ = (sel) => document.querySelector(sel);
  let pointer = null;
  window.addEventListener('mousemove', (e) => (pointer = { x: e.clientX, y: e.clientY }));
  const centre = (el) => { const r = el.getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; };
  // A click, then the page waits for what it should bring about.
  const press = async (el, done) => {
    el.scrollIntoView({ block: 'nearest' });
    await sleep(150);
    report({ step: 'click', at: centre(el) });
    const reached = await until(done, 15000);
    await sleep(200);
    return reached;
  };
  const editorText = () => $('.cm-content')?.innerText ?? '';
  window.addEventListener('DOMContentLoaded', async () => {
    try {
      let captured = null;
      window.__scrivlane.listen('scrivlane://agent-captured', (list) => { captured = list; });
      const toast = await until(() => {
        const t = document.querySelector('.toast.show');
        return t && t.textContent.includes('已归档') ? t.textContent : null;
      }, 40000);
      report({ step: 'toast', toast, captured });
      const rows = await until(() => {
        const found = ['Red build 171502', 'Red build 171502 2'].map((name) => document.querySelector('.t-row[data-name="' + name + '"]'));
        return found.every(Boolean) ? found : null;
      }, 10000).catch(() => []);
      report({ step: 'tree', paths: rows.map((row) => row.dataset.path) });
      await sleep(300);
      report({ step: 'shot' });
      await sleep(700);

      // The user opens the first note, adds a line (autosaved), switches capture off and on and
      // imports the history: the edit stays, on disk and in the editor.
      report({ step: 'calibrate' });
      await until(() => pointer);
      report({ step: 'calibrated', ...pointer });
      await press(rows[0], () => editorText().includes('## Claude'));
      await press($('.cm-content'), () => document.activeElement?.closest('.cm-editor'));
      report({ step: 'keys', keys: ['ctrl+End'] });
      await sleep(400);
      report({ step: 'type', text: 'Edited by me.' });
      await until(() => editorText().includes('Edited by me.'), 20000);
      await sleep(3000);
      await press($('.rail-btn[data-action="settings"]'), () => $('.sys-pop.open'));
      const section = [...document.querySelectorAll('.set-sec')].find((sec) => sec.querySelector('.fold-hit')?.textContent === '对话收集');
      await press(section.querySelector('.sw.on'), () => section.querySelector('.sw:not(.on)'));
      // Away and back, as a hand does: a pointer already in place does not move again.
      report({ step: 'move', at: centre(section.querySelector('.fold-hit')) });
      await sleep(300);
      await press(section.querySelector('.sw'), () => section.querySelector('.set-confirm .primary'));
      await press(section.querySelector('.set-confirm .primary'), () => section.querySelector('.collect-import'));
      const imported = await press(section.querySelector('.collect-import'), () => {
        const t = document.querySelector('.toast.show');
        return t && t.textContent.includes('历史对话') ? t.textContent : null;
      });
      await sleep(1500);
      report({ step: 'imported', toast: imported, edited: rows[0].dataset.path, editor: editorText() });
    } catch (e) {
      report({ step: 'failed', message: String(e && e.stack || e) });
    }
    await finish();
  });
`;

const { check, conclude, ranThrough } = checklist();

const pointer = pagePointer();
// The notes as the first pass left them, read when the tree shows them.
const noteTexts = () => (existsSync(notes) ? readdirSync(notes).map((name) => readFileSync(join(notes, name), 'utf8')).sort() : []);
let firstPass = [];
const result = await runApp({
  binary,
  home,
  pageScript: page,
  timeoutMs: 150000,
  onDisplay: pointer.onDisplay,
  onSpawn: pointer.onSpawn,
  onLine: (line) => {
    if (line.step === 'tree') firstPass = noteTexts();
    if (pointer.handle(line) || line.step !== 'shot' || !shot) return;
    writeFileSync(shot, screenshot(pointer.target.display));
  },
});
const by = ranThrough(result, home, 'agent capture e2e');
const shown = by('toast');
check(shown?.toast === '已归档 2 篇对话，1 篇归档失败，稍后自动重试', `the page says what was archived and what failed (${shown?.toast})`);
check(JSON.stringify([...(shown?.captured?.notes ?? [])].sort()) ===
        JSON.stringify(['AgentChat/Claude Code/2026-03-01/Red build 171502 2.md', 'AgentChat/Claude Code/2026-03-01/Red build 171502.md']) &&
        shown?.captured?.failed === 1,
      `the event names each note once, relative to the workspace (${JSON.stringify(shown?.captured)})`);
check(JSON.stringify(firstPass) === JSON.stringify([
  '# Red build\n\n## 用户\n\nWhy is CI slow?\n\n## Claude\n\nIts cache is cold.\n',
  '# Red build\n\n## 用户\n\nWhy is the build red?\n\n## Claude\n\nA missing semicolon in main.c.\n',
]), `each conversation has its note (${JSON.stringify(firstPass)})`);
const paths = by('tree')?.paths ?? [];
check(paths.length === 2 && paths.every((path) => path.startsWith(notes)), `the tree shows both notes (${JSON.stringify(paths)})`);
const store = JSON.parse(readFileSync(join(appData, 'agent.json'), 'utf8'));
check(store.offsets[transcript] === readFileSync(transcript).length && store.offsets[twin] === readFileSync(twin).length,
      'the store records the sizes captured');
check(!(rollout in store.offsets), 'the rollout that failed is not recorded as captured');
check(readdirSync(outside).length === 0, 'nothing is written through the link leading out');
const imported = by('imported');
const edited = imported?.edited ?? '';
const editedText = existsSync(edited) ? readFileSync(edited, 'utf8') : '';
check(editedText.includes('Edited by me.'), `the note the user edited keeps the edit on disk (${JSON.stringify(editedText)})`);
check(imported?.editor?.includes('Edited by me.'), 'and in the editor');
const copy = join(notes, 'Red build 171502 3.md');
check(existsSync(copy) && editedText.startsWith(readFileSync(copy, 'utf8').trimEnd()),
      'the history import filed the conversation again beside it');
check(imported?.toast === '已归档 2 篇历史对话，1 篇归档失败，可再次导入', `the import says what it did (${imported?.toast})`);
conclude(home, result.stderr);
