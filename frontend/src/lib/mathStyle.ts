// What a typeset formula needs to be drawn: KaTeX's style sheet with its fonts, and ours. A chunk of
// its own, so formulas kept from the last start can be drawn before KaTeX itself is in the page.
import 'katex/dist/katex.min.css';
import './math.css';
