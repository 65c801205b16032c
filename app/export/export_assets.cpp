/*
 * Holds the four fixed texts that assemble_export embeds in every export: a style sheet and script
 * for the reading page and another pair for the slide deck. Their class names and ids are the ones
 * append_page and append_deck write, so markup and these texts must change together. The page
 * script pairs each contents link with the first heading inside the block its href names and marks
 * the current one with is-current. The deck script scales each slide's body to fit its slide and
 * steps between slides from the keyboard through the s<n> ids.
 */
#include "app/export/export_assets.h"

namespace scrivlane::exporting {

// Faint and rule colours are mixed from currentColor, so they follow whatever text colour the
// preview's own style sheet sets. The sticky column is capped at the window height minus 48px,
// twice its 24px top offset, and it is hidden below 820px and in print. The is-current class comes
// from kPageScript. Its observer's rootMargin cuts 72% off the bottom of the window, so a heading
// counts only while it is in the top 28%, and the last such heading in document order wins. After
// a click in the contents, updates wait until scrolling has been still for 220 ms.
const std::string_view kPageCss = R"css(
:root{--doc-faint:color-mix(in srgb,currentColor 62%,transparent);--doc-rule:color-mix(in srgb,currentColor 14%,transparent);--doc-card:transparent}
body{margin:0;-webkit-text-size-adjust:100%;text-size-adjust:100%;-webkit-font-smoothing:antialiased;-moz-osx-font-smoothing:grayscale}
html{scroll-behavior:smooth}
@media (prefers-reduced-motion:reduce){html{scroll-behavior:auto}}
.doc-shell{max-width:880px;margin:0 auto;padding:56px 28px 80px}
.doc-head{border-bottom:1px solid var(--doc-rule);padding-bottom:22px;margin-bottom:36px}
.doc-title{font-size:34px;line-height:1.2;margin:0 0 14px;letter-spacing:-.02em}
.doc-meta{display:flex;flex-wrap:wrap;gap:14px;align-items:center;color:var(--doc-faint);font-size:13px}
.doc-badge{background:var(--doc-card);border:1px solid var(--doc-rule);padding:2px 11px;border-radius:999px;font-weight:600}
.doc-layout{display:flex;gap:40px;align-items:flex-start}
.doc-layout>article{flex:1 1 auto;min-width:0}
.doc-toc{flex:0 0 190px;position:sticky;top:24px;max-height:calc(100vh - 48px);overflow-y:auto;overscroll-behavior:contain;scrollbar-width:thin;scrollbar-color:var(--doc-rule) transparent;padding:0 8px 14px 14px;font-size:13px;border-left:2px solid var(--doc-rule)}
.doc-toc::-webkit-scrollbar{width:6px}
.doc-toc::-webkit-scrollbar-track{background:transparent}
.doc-toc::-webkit-scrollbar-thumb{background:var(--doc-rule);border-radius:3px}
.doc-toc b{display:block;margin-bottom:10px;font-size:11px;letter-spacing:.06em;text-transform:uppercase;color:var(--doc-faint)}
.toc-item{position:relative;display:block;margin:7px 0;color:var(--doc-faint);text-decoration:none;transition:color .18s ease}
.toc-item:hover{text-decoration:underline}
.toc-sub{padding-left:12px;font-size:12px}
.toc-item::before{content:"";position:absolute;left:-14px;top:-1px;bottom:-1px;width:2px;border-radius:1px;background:transparent;transition:background-color .18s ease}
.toc-item.is-current{color:inherit}
.toc-item.is-current::before{background:currentColor}
.blk{scroll-margin-top:20px}
.doc-foot{margin-top:56px;padding-top:18px;border-top:1px solid var(--doc-rule);color:var(--doc-faint);font-size:12px;text-align:center}
@media (max-width:820px){.doc-shell{padding:36px 18px 64px}.doc-layout{display:block}.doc-toc{display:none}.doc-title{font-size:27px}}
@media print{.doc-shell{max-width:none;padding:0}.doc-toc{display:none}.blk,.doc-head,.doc-foot{break-inside:avoid;page-break-inside:avoid}}
)css";

// Highlights the contents item of the section being read. It watches the headings, not their
// blocks: a long section's block stays in view long after its heading has gone.
const std::string_view kPageScript = R"js(
(function () {
  var items = Array.prototype.slice.call(document.querySelectorAll('.toc-item'));
  if (!items.length || !('IntersectionObserver' in window)) return;
  var pairs = [];
  items.forEach(function (item) {
    var block = document.getElementById((item.getAttribute('href') || '').slice(1));
    var heading = block && block.querySelector('h1,h2,h3,h4,h5,h6');
    if (heading) pairs.push({ heading: heading, item: item });
  });
  if (!pairs.length) return;
  var column = document.querySelector('.doc-toc');
  var inBand = new Map();
  var current = null;
  var paused = false;
  var timer = 0;
  // Only the column scrolls: scrolling the item into view would drag the page along.
  function reveal(item) {
    if (column.scrollHeight <= column.clientHeight + 1) return;
    var want = column.scrollTop + (item.getBoundingClientRect().top - column.getBoundingClientRect().top) -
      (column.clientHeight - item.offsetHeight) / 2;
    column.scrollTop = Math.max(0, Math.min(column.scrollHeight - column.clientHeight, want));
  }
  function paint(item, follow) {
    if (item === current) return;
    items.forEach(function (other) { other.classList.toggle('is-current', other === item); });
    current = item;
    if (follow) reveal(item);
  }
  function scan() {
    var hit = null;
    pairs.forEach(function (pair) { if (inBand.get(pair.heading)) hit = pair.item; });
    // A short last section's heading may never reach the band.
    if (!hit && innerHeight + scrollY >= document.documentElement.scrollHeight - 4) hit = pairs[pairs.length - 1].item;
    if (hit) paint(hit, true);
  }
  var observer = new IntersectionObserver(function (entries) {
    entries.forEach(function (entry) { inBand.set(entry.target, entry.isIntersecting); });
    if (!paused) scan();
  }, { rootMargin: '0px 0px -72% 0px' });
  pairs.forEach(function (pair) { observer.observe(pair.heading); });
  // A jump through many sections should not flash every heading on the way.
  function holdOn() {
    clearTimeout(timer);
    timer = setTimeout(function () { paused = false; scan(); }, 220);
  }
  items.forEach(function (item) {
    item.addEventListener('click', function () { paused = true; paint(item, true); holdOn(); });
  });
  addEventListener('scroll', function () { if (paused) holdOn(); }, { passive: true });
  paint(pairs[0].item, false);
})();
)js";

// The header is a 16-column grid: the title span takes columns 1 to 9, the slide number 10 to 12
// and the date 13 to 16. The footer's second span also takes 13 to 16. Slides keep 16:9 up to
// 1280px wide. On the cover slide the h1 is ordered last and everything else sits above it, pushed
// to the bottom. The sl-grown class, added by kDeckScript, lets a slide's content show past its
// edges. In print each slide fills a landscape page, with a break after every slide but the last.
const std::string_view kDeckCss = R"css(
*{border-radius:0!important;box-shadow:none!important}
:root{--ikb:#002FA7;--paper:#fafaf8;--ink:#0a0a0a;--swiss:"Inter Tight","Inter","Helvetica Neue",Helvetica,Arial,"PingFang SC","Hiragino Sans GB","Microsoft YaHei",sans-serif;--mono:"JetBrains Mono","SF Mono",ui-monospace,SFMono-Regular,Menlo,monospace}
html{scroll-behavior:smooth}
@media (prefers-reduced-motion:reduce){html{scroll-behavior:auto}}
body{margin:0;background:var(--ink);font-family:var(--swiss);-webkit-font-smoothing:antialiased;-moz-osx-font-smoothing:grayscale}
.deck{display:grid;gap:32px;padding:32px;justify-items:center}
.slide{position:relative;box-sizing:border-box;width:100%;max-width:1280px;aspect-ratio:16/9;padding:3.4% 4.6%;overflow:hidden;color:var(--ink);background:var(--paper);display:grid;grid-template-rows:auto 1fr auto}
.sl-top,.sl-bot{display:grid;grid-template-columns:repeat(16,minmax(0,1fr));gap:0;align-items:baseline;font-family:var(--mono);font-size:11px;letter-spacing:.18em;text-transform:uppercase;opacity:.7}
.sl-top>span:nth-child(1),.sl-bot>span:nth-child(1){grid-column:1/10;white-space:nowrap;overflow:hidden;text-overflow:ellipsis}
.sl-top>span:nth-child(2){grid-column:10/13;text-align:center}
.sl-top>span:nth-child(3),.sl-bot>span:nth-child(2){grid-column:13/17;text-align:right}
.sl-top{border-bottom:1px solid currentColor;padding-bottom:10px}
.sl-bot{border-top:1px solid currentColor;padding-top:10px}
.sl-body{display:grid;grid-template-columns:repeat(16,minmax(0,1fr));gap:0;align-content:center;min-width:0}
.sl-body>*{grid-column:1/17;min-width:0;margin:0 0 .7em}
.sl-body>:last-child{margin-bottom:0}
.sl-body>p,.sl-body>ul,.sl-body>ol,.sl-body>blockquote{grid-column:1/11}
.sl-body>pre,.sl-body>table{grid-column:1/13}
.sl-body h1,.sl-body h2{font-weight:800;letter-spacing:0;line-height:1.12;font-size:clamp(24px,3.4vw,56px);margin:0 0 .5em}
.sl-body h3,.sl-body h4,.sl-body h5,.sl-body h6{font-size:clamp(15px,1.35vw,21px);font-weight:700;letter-spacing:0;margin:.9em 0 .3em}
.sl-body p{font-size:clamp(14px,1.2vw,18px);line-height:1.62}
.sl-body ul,.sl-body ol{list-style:revert;font-size:clamp(14px,1.2vw,18px);line-height:1.62;padding-left:1.15em}
.sl-body li{margin:.2em 0}
.sl-body li::marker{color:var(--ikb)}
.sl-body ul>li::before{content:none}
.sl-body :is(p,li,h1,h2,h3,h4,h5,h6,td,th,figcaption){unicode-bidi:plaintext}
.sl-body strong{font-weight:800}
.sl-body em{font-style:italic}
.sl-body a{color:var(--ikb);text-decoration:none;border-bottom:1px solid currentColor}
.sl-body blockquote{margin-left:0;padding:.1em 0 .1em 1em;border-left:2px solid var(--ikb);color:#444}
.sl-body code{font-family:var(--mono);font-size:.85em}
.sl-body pre{background:#0d0d0d;color:#f4f4f2;padding:14px 16px;overflow:auto;line-height:1.5;font-size:clamp(11px,.85vw,14px)}
.sl-body pre code{color:inherit;font-size:1em}
.sl-body table{border-collapse:collapse;width:100%;font-size:clamp(11px,.85vw,14px)}
.sl-body th,.sl-body td{border-bottom:1px solid var(--ink);padding:6px 10px 6px 0;text-align:left}
.sl-body th{border-bottom-width:2px;font-weight:700;letter-spacing:.04em;text-transform:uppercase;font-size:.9em}
.sl-body img{max-width:100%;max-height:34vh;object-fit:contain}
.sl-body hr{border:0;border-top:1px solid var(--ink)}
.slide.sl-grown{overflow:visible}
.slide.cover{color:var(--paper);background:var(--ikb)}
.slide.cover .sl-body{display:flex;flex-direction:column;justify-content:flex-end;gap:18px;padding-bottom:2%}
.slide.cover .sl-body>h1{order:2;font-weight:800;letter-spacing:0;line-height:1.06;font-size:clamp(34px,6.2vw,104px);margin:0}
.slide.cover .sl-body>:not(h1){order:1;font-size:clamp(13px,1.15vw,18px);line-height:1.6;opacity:.92;max-width:44ch;margin:0}
.slide.cover .sl-body blockquote{color:inherit;border-left-color:currentColor}
.slide.cover .sl-body a{color:currentColor}
@media (max-width:900px){.deck{padding:12px;gap:16px}.slide{padding:5% 6%}}
@page{size:landscape;margin:0}
@media print{body{background:#fff}.deck{display:block;gap:0;padding:0}.slide{width:100vw;height:100vh;max-width:none;aspect-ratio:auto;break-after:page;page-break-after:always}.slide:last-child{break-after:auto;page-break-after:auto}}
)css";

// fit first clears any zoom. If the slide still overflows (1px tolerance), it tries half size; if
// even that overflows, the slide is marked sl-grown at full size. Otherwise seven halvings between
// 0.5 and 1 keep the largest zoom that fits, to within 0.5/128. Resizes are merged into one
// animation frame, which fitAll cancels. The current slide is the last one whose top is within 8px
// of the window's top. Arrow keys, Page keys and Space step one slide, clamped at both ends,
// unless a modifier is held. replaceState updates the #s<n> address without adding history
// entries.
const std::string_view kDeckScript = R"js(
(function () {
  var slides = Array.prototype.slice.call(document.querySelectorAll('.slide'));
  if (!slides.length) return;
  // Content larger than its slide is drawn smaller until it fits, down to half its size; what does
  // not fit even then keeps its size and the slide grows with it. Nothing is cut off or drawn over
  // the slide's header and footer.
  function overflows(slide) {
    return slide.scrollHeight > slide.clientHeight + 1 || slide.scrollWidth > slide.clientWidth + 1;
  }
  function fit(slide) {
    var body = slide.querySelector('.sl-body');
    if (!body) return;
    body.style.zoom = '';
    slide.classList.remove('sl-grown');
    if (!overflows(slide)) return;
    var lo = 0.5, hi = 1;
    body.style.zoom = lo;
    if (overflows(slide)) {
      body.style.zoom = '';
      slide.classList.add('sl-grown');
      return;
    }
    for (var i = 0; i < 7; i++) {
      var mid = (lo + hi) / 2;
      body.style.zoom = mid;
      if (overflows(slide)) hi = mid; else lo = mid;
    }
    body.style.zoom = lo;
  }
  var frame = 0;
  function fitAll() {
    cancelAnimationFrame(frame);
    frame = 0;
    slides.forEach(fit);
  }
  fitAll();
  // Pictures and fonts change the sizes once they load, the window's width and printing the room.
  addEventListener('load', fitAll);
  if (document.fonts) document.fonts.ready.then(fitAll);
  addEventListener('resize', function () { frame = frame || requestAnimationFrame(fitAll); });
  addEventListener('beforeprint', fitAll);
  addEventListener('afterprint', fitAll);
  function current() {
    var at = 0;
    slides.forEach(function (slide, i) { if (slide.getBoundingClientRect().top <= 8) at = i; });
    return at;
  }
  function go(n) {
    n = Math.max(0, Math.min(slides.length - 1, n));
    slides[n].scrollIntoView({ block: 'start' });
    history.replaceState(null, '', '#s' + (n + 1));
  }
  addEventListener('keydown', function (e) {
    if (e.metaKey || e.ctrlKey || e.altKey) return;
    var step;
    if (e.key === 'ArrowRight' || e.key === 'PageDown' || e.key === ' ') step = 1;
    else if (e.key === 'ArrowLeft' || e.key === 'PageUp') step = -1;
    else return;
    e.preventDefault();
    go(current() + step);
  });
})();
)js";

}  // namespace scrivlane::exporting
