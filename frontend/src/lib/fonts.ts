export const READING_FONTS = [
  { name: '苹方黑体 · 无衬线', stack: '-apple-system, BlinkMacSystemFont, "PingFang SC", sans-serif' },
  { name: '宋体 · 衬线', stack: '"Songti SC", "Noto Serif CJK SC", serif' },
  { name: '霞鹜文楷 · 开源', stack: '"LXGW WenKai Screen", "LXGW WenKai", "Kaiti SC", serif' },
  { name: '楷体 · 手写', stack: '"Kaiti SC", "STKaiti", serif' },
  { name: '圆体 · 亲和', stack: '"Yuanti SC", "PingFang SC", sans-serif' },
];
