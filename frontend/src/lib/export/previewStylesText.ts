// The preview styles as text: the export's fallback when the page's own sheets cannot be read.
import text from '../../preview-styles.css?raw';

export default text;
