// The syntax guide's sections: what each explains, an example source and how it renders.

export interface GuideSection {
  id: string;
  title: string;
  tag?: string;
  points: string[];
  source: string;
  /** The example as the preview draws it; written by hand, it never holds user text. */
  rendered: string;
}

export const GUIDE_INTRO = '本指引覆盖 scrivlane 实际渲染的语法能力。示例左为源码、右为渲染效果，所见即你所写。';

export const GUIDE_SECTIONS: GuideSection[] = [
  {
    id: 'base',
    title: '基础格式',
    points: ['标题按 "#" 的个数分级（# 到 ######）。', '段落之间空一行。', '段落内直接换行，预览里也换行。'],
    source: '# 一级标题\n## 二级标题\n\n**加粗**、*斜体*、~~删除线~~、`行内代码`\n\n> 引用一段话\n\n---\n\n第一行\n第二行',
    rendered:
      '<h1>一级标题</h1><h2>二级标题</h2><p><strong>加粗</strong>、<em>斜体</em>、<del>删除线</del>、<code>行内代码</code></p><blockquote><p>引用一段话</p></blockquote><hr><p>第一行<br>第二行</p>',
  },
  {
    id: 'links',
    title: '章内链接',
    tag: '本次新增',
    points: ['[显示文字](#标题文本) 跳到同名标题，大小写与空格不计。', '普通网页链接照常打开。'],
    source: '[跳到第二章](#第二章)\n\n## 第二章\n\n[Back to top](#一级标题)',
    rendered: '<p><a>跳到第二章</a></p><h2>第二章</h2><p><a>Back to top</a></p>',
  },
  {
    id: 'code',
    title: '代码',
    points: ['三个反引号围起代码块，可写语言名以高亮。', '行内代码用单个反引号。'],
    source: '```js\nconst answer = 42;\n```\n\n运行 `npm test` 即可。',
    rendered: '<pre><code>const answer = 42;</code></pre><p>运行 <code>npm test</code> 即可。</p>',
  },
  {
    id: 'math',
    title: '数学公式',
    points: ['行内公式写在 "$…$" 中。', '独立公式写在 "$$…$$" 中。'],
    source: '质能方程 $E = mc^2$。\n\n$$\n\\int_0^1 x^2\\,dx = \\frac{1}{3}\n$$',
    rendered: '<p>质能方程 <i>E</i> = <i>mc</i><sup>2</sup>。</p><p class="syn-math">∫<sub>0</sub><sup>1</sup> <i>x</i><sup>2</sup> d<i>x</i> = 1⁄3</p>',
  },
  {
    id: 'lists',
    title: '列表 / 任务',
    points: ['"-" 或 "*" 开头为无序列表，"1." 为有序列表。', '"- [ ]" 与 "- [x]" 为任务。'],
    source: '- 苹果\n- 梨\n\n1. 第一步\n2. 第二步\n\n- [x] 已完成\n- [ ] 待办',
    rendered:
      '<ul><li>苹果</li><li>梨</li></ul><ol><li>第一步</li><li>第二步</li></ol><ul class="syn-tasks"><li>☑ 已完成</li><li>☐ 待办</li></ul>',
  },
  {
    id: 'table',
    title: '表格 / 脚注',
    points: ['单元格用竖线分隔，表头下一行写 "---"。', '脚注写 "[^1]"，在文末给出定义。'],
    source: '| 名称 | 数量 |\n| --- | --- |\n| 笔 | 2 |\n\n正文[^1]\n\n[^1]: 脚注内容',
    rendered: '<table><thead><tr><th>名称</th><th>数量</th></tr></thead><tbody><tr><td>笔</td><td>2</td></tr></tbody></table><p>正文<sup>1</sup></p><p class="syn-foot">1. 脚注内容</p>',
  },
  {
    id: 'media',
    title: '图片',
    points: ['标准图片语法：![说明](路径)。', '粘贴或拖入的图片存进 "images/" 并自动链接。'],
    source: '![alt 文字](images/figure.png)',
    // A picture the page has, so the example never shows a broken image.
    rendered: '<p><img src="/logo.png" alt="alt 文字" width="48" height="48"></p>',
  },
];

/** The guide's table of keys: chords in the editor's notation, shown through `keyLabel`. */
export const GUIDE_KEYS: [string[], string][] = [
  [['Mod-n'], '新建笔记'],
  [['Mod-o'], '打开文件'],
  [['Mod-s'], '保存'],
  [['Mod-e'], '导出'],
  [['Mod-k'], '搜索笔记'],
  [['Mod-Shift-f'], '进入 / 退出写作区'],
  [['Mod-b', 'Mod-i'], '加粗 / 斜体'],
  [['Mod-Shift-k'], '插入链接'],
  [['Mod-z', 'Mod-Shift-z'], '撤销 / 重做'],
  [['Mod-w'], '关闭当前标签'],
  [['Esc'], '退出写作区 / 关闭浮层'],
];
