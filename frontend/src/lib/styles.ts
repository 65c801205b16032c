export interface PreviewStyle {
  id: string;
  name: string;
  desc: string;
  color: string;
  group: 'doc' | 'visual' | 'industry';
}

const row = (id: string, name: string, desc: string, color: string, group: PreviewStyle['group']): PreviewStyle => ({ id, name, desc, color, group });

export const STYLES: PreviewStyle[] = [
  row('classic', '经典', '原生排版', '#8e8e93', 'doc'),
  row('github', 'GitHub', '工程标准', '#0969da', 'doc'),
  row('typora', 'Typora', '松弛柔和', '#4183c4', 'doc'),
  row('notion', 'Notion', '暖灰块状', '#8a857b', 'doc'),
  row('gdocs', 'Google Docs', '公文气质', '#1155cc', 'doc'),
  row('wechat', '公众号', '中文当红', '#07c160', 'doc'),
  row('glass', '毛玻璃', '深色科技感', '#7C5CFF', 'visual'),
  row('enterprise', '企业', '克制专业', '#2F6BFF', 'visual'),
  row('brutal', '粗野', '高对比硬派', '#FF4DB8', 'visual'),
  row('magazine', '杂志', 'Serif 排版', '#111111', 'visual'),
  row('paper', '纸感', '温暖衬线', '#C96F3D', 'visual'),
  row('gallery', '画廊', '极简留白', '#77736B', 'visual'),
  row('luxury', '轻奢', '金黑反差', '#B9975B', 'visual'),
  row('handcraft', '手作', '手绘虚线', '#B8643A', 'visual'),
  row('medical', '医疗', '清洁安全', '#2D8C87', 'industry'),
  row('healing', '疗愈', '有机柔和', '#8FA68E', 'industry'),
  row('finance', '金融', '深蓝金色', '#D5A84D', 'industry'),
  row('education', '教育', '明快圆角', '#5B6CFF', 'industry'),
  row('developer', '开发者', '深色代码风', '#62F6A8', 'industry'),
  row('data', '数据', '学术报告感', '#2978B5', 'industry'),
  row('gaming', '游戏', '霓虹赛博', '#FF3CAC', 'industry'),
  row('dining', '餐饮', '深棕复古', '#C87941', 'industry'),
  row('travel', '旅行', '天空蓝海', '#16445C', 'industry'),
  row('charity', '公益', '温暖理性', '#F26B3A', 'industry'),
  row('playful', '童趣', '大圆角软阴影', '#5DB7FF', 'industry'),
  row('greentech', '绿色科技', '自然绿秩序感', '#67B26F', 'industry'),
];

/** The styles drawn light on dark, with dark code blocks, whatever the colour scheme. */
const DARK_STYLES = new Set(['glass', 'luxury', 'developer', 'gaming', 'dining']);

/** Whether a style draws its own dark page: the preview marks its article `dark-page` for the CSS. */
export const isDarkStyle = (styleId: string) => DARK_STYLES.has(styleId);

/**
 * Whether a style's code sits on a dark or a light background, so the code theme can match it:
 * the dark styles always dark, the classic look with the scheme, the others always light (in the
 * dark scheme they draw on a light page of their own).
 */
export function codeTone(styleId: string, scheme: 'light' | 'dark'): 'light' | 'dark' {
  if (isDarkStyle(styleId)) return 'dark';
  return styleId === 'classic' ? scheme : 'light';
}

export const STYLE_GROUPS = [
  { id: 'favorites', label: '喜好', open: true },
  { id: 'doc', label: '文档', open: false },
  { id: 'visual', label: '视觉', open: false },
  { id: 'industry', label: '行业', open: false },
] as const;
