import { afterEach, describe, expect, it } from 'vitest';
import { setBridge, type Bridge } from '../src/lib/bridge';
import { collectBlocks, collectExport, collectPageCss, formatExportSize, isNearWhite, selectorVerdict, splitSelectors } from '../src/lib/export/collect';
import { runExport, type ExportContext } from '../src/lib/export/runExport';

afterEach(() => {
  setBridge(null);
  document.head.innerHTML = '';
  document.body.innerHTML = '';
});

describe('which rules an export keeps', () => {
  it.each([
    ['h1', 'classic', 'keep'],
    ['.pv-github h1', 'classic', 'drop'],
    ['.measure.pv-github p', 'github', 'keep'],
    ['.measure.pv-github p', 'classic', 'drop'],
    ['.measure.pv-github p', '', 'drop'],
    ['#x p', 'classic', 'drop'],
    ['[data-theme=dark] .measure p', 'classic', 'drop'],
    ["[data-theme='dark'] p", 'classic', 'drop'],
    ['html', 'classic', 'drop'],
    ['body.dim', 'classic', 'drop'],
    ['body p', 'classic', 'keep'],
    ['a:hover', 'classic', 'keep'],
    ['.measure ::-webkit-scrollbar', 'classic', 'drop'],
    ['.tok-keyword.tok-control', 'classic', 'keep'],
    ['.footnotes li', 'classic', 'keep'],
    ['.md-block.active', 'classic', 'drop'],
    ['.toolbar', 'classic', 'drop'],
    ['  ', 'classic', 'drop'],
  ])('%s with style "%s": %s', (selector, style, verdict) => {
    expect(selectorVerdict(selector, style)).toBe(verdict);
  });

  it.each([
    ['h1, .pv-github h1, #x p', ['h1', '.pv-github h1', '#x p']],
    ['a[title="x,y"], :is(p, li) b', ['a[title="x,y"]', ':is(p, li) b']],
    ["a[title='('], p", ["a[title='(']", 'p']],
    ['p,', ['p']],
  ])('splits %s', (text, parts) => {
    expect(splitSelectors(text)).toEqual(parts);
  });
});

describe('figures', () => {
  it.each([
    [1023, '1 KB'],
    [1536, '2 KB'],
    [1048576, '1.0 MB'],
    [1572864, '1.5 MB'],
  ])('%d bytes read %s', (bytes, text) => {
    expect(formatExportSize(bytes)).toBe(text);
  });

  it.each([
    ['rgb(255, 255, 255)', true],
    ['rgb(250, 251, 252)', true],
    ['rgba(0, 0, 0, 0)', false],
    ['rgb(249, 255, 255)', false],
    ['white', false],
  ])('%s is near white: %s', (color, near) => {
    expect(isNearWhite(color)).toBe(near);
  });
});

describe('collecting the preview', () => {
  it('takes each block as drawn, and the rules that style content', async () => {
    document.head.innerHTML =
      '<style>h1, .pv-github h1, #x p { color: red; } .toolbar { top: 0; } @media (max-width: 600px) { .toolbar { top: 1px; } }</style>' +
      '<style data-scheme="dark">.tok-keyword { color: blue; }</style>';
    document.body.innerHTML = '<article class="measure pv-classic"><div class="md-block"><p>a <b>b</b></p></div><div class="md-block"><h2>c</h2></div></article>';
    expect(collectBlocks(document.querySelector('article.measure'))).toEqual([{ html: '<p>a <b>b</b></p>' }, { html: '<h2>c</h2>' }]);
    const css = await collectPageCss('classic', '.tok-light{}');
    expect(css).toMatch(/(^|\n)h1\s*\{\s*color: red;\s*\}/);
    expect(css).not.toContain('toolbar');
    expect(css).not.toContain('@media');
    expect(css).not.toContain('color: blue');
    expect(css).toContain('.tok-light{}');
    // So short a result means the page's own sheets were not enough: the preview styles come first.
    expect(css.length).toBeGreaterThan(4000);
    expect(css.indexOf('.tok-light{}')).toBeGreaterThan(3000);
  });

  function context(over: Partial<ExportContext> = {}): ExportContext & { toasts: string[]; errors: string[] } {
    const toasts: string[] = [];
    const errors: string[] = [];
    return {
      currentPath: '/w/Plan.md',
      currentStyle: 'github',
      exportDir: '',
      exportTheme: '',
      drawAll: async () => () => {},
      toast: (t) => toasts.push(t),
      error: (t) => errors.push(t),
      toasts,
      errors,
      ...over,
    };
  }

  function recordingBridge(answer: (args: Record<string, unknown>) => unknown): Record<string, unknown>[] {
    const sent: Record<string, unknown>[] = [];
    const bridge: Bridge = {
      invoke: async (_cmd, args) => {
        sent.push(args as Record<string, unknown>);
        return answer(args as Record<string, unknown>);
      },
      listen: () => () => {},
      ready: () => {},
    };
    setBridge(bridge);
    return sent;
  }

  it.each([
    ['page', '', 'github', 'GitHub', null],
    ['slides', 'swiss-deck', '', '', 'swiss-deck'],
  ])('exports a %s', async (_form, theme, styleId, styleName, sentTheme) => {
    document.body.innerHTML = '<article class="measure"><div class="md-block"><p>x</p></div></article>';
    const sent = recordingBridge(() => ({ path: '/w/exports/Plan.html', bytes: 1536, warnings: ['图片未就位: images/a.png'] }));
    const c = context({ exportTheme: theme });
    await runExport(c);
    expect(sent).toHaveLength(1);
    expect(sent[0]).toMatchObject({ path: '/w/Plan.md', styleId, styleName, blocks: [{ html: '<p>x</p>' }], dir: null, theme: sentTheme });
    expect(c.toasts).toEqual(['已导出：/w/exports/Plan.html · 2 KB · 1 条警告']);
  });

  it('reads every workspace picture, drawn or not, and leaves one that cannot be read for the warning', async () => {
    // The preview has drawn the first picture; the second is in a block whose picture is still loading.
    document.body.innerHTML =
      '<article class="measure"><div class="md-block"><p><img src="data:image/png;base64,AA==" alt="a" data-local="1"></p></div>' +
      '<div class="md-block"><p><img src="./images/b.png" alt="b" class="is-loading"> <img src="images/gone.png" alt="c"></p></div></article>';
    const reads: string[] = [];
    const sent: Record<string, unknown>[] = [];
    setBridge({
      invoke: async (cmd, args) => {
        const a = args as Record<string, unknown>;
        if (cmd === 'image_read') {
          reads.push(String(a.rel));
          if (a.rel === 'images/b.png') return 'data:image/png;base64,Qg==';
          throw '图片读取失败: No such file or directory';
        }
        sent.push(a);
        return { path: '/w/exports/Plan.html', bytes: 10, warnings: [] };
      },
      listen: () => () => {},
      ready: () => {},
    });
    await runExport(context());
    expect(reads.sort()).toEqual(['images/b.png', 'images/gone.png']);
    const blocks = sent[0].blocks as { html: string }[];
    expect(blocks[0].html).toContain('src="data:image/png;base64,AA=="');
    expect(blocks[1].html).toContain('src="data:image/png;base64,Qg=="');
    expect(blocks[1].html).toContain('src="images/gone.png"');
  });

  it('takes the light code theme in the dark scheme: an exported page is always light', async () => {
    document.documentElement.dataset.theme = 'dark';
    document.body.innerHTML = '<article class="measure pv-classic" data-code="dark"><div class="md-block"><p>x</p></div></article>';
    const tones: string[] = [];
    try {
      await collectExport('classic', (tone) => {
        tones.push(tone);
        return '';
      });
    } finally {
      delete document.documentElement.dataset.theme;
    }
    expect(tones).toEqual(['light']);
  });

  it('reports an empty preview and a refused export in the banner', async () => {
    const sent = recordingBridge(() => {
      throw '收编文件失败: 导出写入失败: No space left on device';
    });
    const empty = context();
    await runExport(empty);
    expect(empty.errors).toEqual(['Error: 预览尚未就绪，稍后再试']);
    expect(sent).toHaveLength(0);

    document.body.innerHTML = '<article class="measure"><div class="md-block"><p>x</p></div></article>';
    const refused = context({ exportDir: '/out' });
    await runExport(refused);
    expect(sent[0].dir).toBe('/out');
    expect(refused.errors).toEqual(['收编文件失败: 导出写入失败: No space left on device']);
  });
});
