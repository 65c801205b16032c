// Loaded the first time a document uses a preview style other than the classic one.
import './preview-styles.css';
