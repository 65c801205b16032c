// End-to-end in the real window with a local server in place of the maker's: the update badge for a
// newer version, the about page opened from the settings and its statistics switch turned off with the mouse, and the
// usage reports that reach the server (the page's while statistics are on, then only the native
// closing report). Screenshots (X window dumps) go to $SCRIVLANE_E2E_SHOTS when it names a folder.
// Usage: node e2e/updates.test.mjs <path to the scrivlane binary>
import { createServer } from 'node:http';
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { SKIP, checklist, findBinary, pagePointer, runApp, tempHome } from './harness.mjs';

const binary = findBinary(process.argv[2]);
if (!binary) {
  console.error('updates e2e: no scrivlane binary given or built');
  process.exit(1);
}

const manifest = { version: '9.9.9', url: 'https://example.com/dl', notes: '更快的预览', platforms: { linux: 'https://example.com/dl/linux', macos: 'https://example.com/dl/mac' } };
const received = [];
const server = createServer((req, res) => {
  let body = '';
  req.on('data', (d) => (body += d));
  req.on('end', () => {
    received.push({ method: req.method, path: req.url, agent: req.headers['user-agent'] ?? null, body });
    if (req.method === 'GET' && req.url === '/latest.json') {
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify(manifest));
    } else {
      res.writeHead(204);
      res.end();
    }
  });
});
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
const origin = `http://127.0.0.1:${server.address().port}`;
const shots = process.env.SCRIVLANE_E2E_SHOTS;
// GL frames reach Xvfb's screen seconds late on a loaded machine; screenshots need the cairo renderer.
const env = { SCRIVLANE_UPDATE_ORIGIN: origin, SCRIVLANE_TELEMETRY_ORIGIN: origin, ...(shots ? { GSK_RENDERER: 'cairo' } : {}) };
const reports = () => received.filter((r) => r.path === '/api/telemetry').map((r) => JSON.parse(r.body));

// The page tells where to click in its own coordinates; the first pointer move finds the web view's
// place on the screen.
const page = `
  let pointer = null;
  window.addEventListener('mousemove', (e) => (pointer = { x: e.clientX, y: e.clientY }));
  const centre = (sel) => { const r = document.querySelector(sel).getBoundingClientRect(); return { x: r.x + r.width / 2, y: r.y + r.height / 2 }; };
  window.addEventListener('DOMContentLoaded', async () => {
    try {
      const badge = await until(() => document.querySelector('.update-badge'), 20000);
      report({ step: 'badge', text: badge.querySelector('.ub-open').textContent, title: badge.title });
      report({ step: 'calibrate' });
      await until(() => pointer);
      report({ step: 'calibrated', ...pointer });
      // The about page opens from the settings' footer.
      report({ step: 'click', name: 'settings', at: centre('.rail-btn[data-action="settings"]') });
      await until(() => document.querySelector('.sys-pop.open'));
      report({ step: 'click', name: 'about', at: centre('.foot-about') });
      await until(() => document.querySelector('.about-pop.open'));
      await until(() => document.querySelector('.about-version').textContent !== 'v…');
      await sleep(500);
      report({ step: 'shot', name: 'about', version: document.querySelector('.about-version').textContent });
      await sleep(1000);
      report({ step: 'click', name: 'terms', at: centre('.about-terms-link') });
      await until(() => document.querySelector('.about-pop.terms'));
      const frame = document.querySelector('.about-terms');
      await until(() => frame.contentDocument && frame.contentDocument.readyState === 'complete' && frame.contentDocument.title);
      report({ step: 'click', name: 'switch', at: centre('.about-pop .sw') });
      await until(() => !document.querySelector('.about-pop .sw.on'));
      await sleep(1000);
      report({ step: 'shot', name: 'terms', stored: localStorage.getItem('scrivlane-anon-stats'), privacyTitle: frame.contentDocument.title });
      await sleep(1000);
    } catch (e) {
      report({ step: 'failed', message: String(e && e.stack || e) });
    }
    await finish();
  });
`;
// The second start: statistics are off, so the page reports nothing; the badge still comes.
const quietPage = `
  window.addEventListener('DOMContentLoaded', async () => {
    try {
      await until(() => document.querySelector('.update-badge'), 20000);
      await sleep(500);
      report({ step: 'quiet', stored: localStorage.getItem('scrivlane-anon-stats') });
    } catch (e) {
      report({ step: 'failed', message: String(e && e.stack || e) });
    }
    await finish();
  });
`;

const { check, conclude } = checklist();

const home = tempHome();
const pointer = pagePointer();
const onLine = (line) => {
  if (pointer.handle(line)) return;
  if (line.step === 'shot' && shots) {
    const xwd = execFileSync('xwd', ['-root', '-silent', '-display', pointer.target.display], { maxBuffer: 1 << 26 });
    writeFileSync(join(shots, `updates-${line.name}.xwd`), xwd);
  }
};

const first = await runApp({ binary, home, pageScript: page, env, onLine, onDisplay: pointer.onDisplay, onSpawn: pointer.onSpawn });
if (first.skipped) {
  console.log('updates e2e: skipped, Xvfb cannot start here');
  server.close();
  home.cleanup();
  process.exit(SKIP);
}
const firstReports = reports();
received.length = 0;
const second = await runApp({ binary, home, pageScript: quietPage, env });
server.close();

for (const [name, result] of [['first', first], ['second', second]]) {
  const failed = result.lines.find((l) => l.step === 'failed' || l.step === 'page-error');
  check(!result.timedOut && result.code === 0, `the ${name} run closed cleanly (code ${result.code})`);
  check(!failed, `the ${name} page script ran through${failed ? ': ' + failed.message : ''}`);
}
const by = (step, name) => first.lines.find((l) => l.step === step && (name === undefined || l.name === name));
check(by('badge')?.text === '新版本 9.9.9', `the status bar announces the newer version (${by('badge')?.text})`);
check(by('badge')?.title === '发现新版本 9.9.9：更快的预览', `its tooltip carries the notes (${by('badge')?.title})`);
check(by('shot', 'about')?.version === 'v0.3.9', `the about page shows the running version (${by('shot', 'about')?.version})`);
check(by('shot', 'terms')?.privacyTitle === 'Scrivlane 使用条款与隐私声明', `the terms view shows the embedded privacy page (${by('shot', 'terms')?.privacyTitle})`);
check(by('shot', 'terms')?.stored === '0', 'the switch turned statistics off in local storage');
const events = (list) => list.map((r) => r.event).join(',');
check(events(firstReports) === 'launch', `statistics on, then switched off: the page's launch, and no close at quit (${events(firstReports)})`);
check(firstReports.every((r) => r.version === '0.3.9' && /^[0-9a-f]{64}$/.test(r.anonId)), 'each report carries the id and the version');
const secondReports = reports();
check(events(secondReports) === '', `statistics off: nothing reaches the server, not even the closing report (${events(secondReports)})`);
check(second.lines.some((l) => l.step === 'quiet' && l.stored === '0'), 'the switch stays off across starts');

conclude(home, first.stderr, 20);
