"""Fixture pages for the clipper's window tests, shaped like real ones: an article among menus, teasers and
footers, and sub-resources on hosts that cannot be reached. The hosts are names of the test's public-host
list: `far.test` on a port that never answers a connection (a host that drops the packets), `gone.test`
on a port where nothing listens (refused) and `nowhere.test` without an address (no such name)."""

import socket
from html import escape

from harness import free_port

RIVERS = ("Rivers carry the mountains to the sea, one grain at a time, and the sea gives the grains back to "
          "the land as beaches, deltas and the silt of flood plains. ")

# Distinct sentences, so that every paragraph of a page differs from the others.
WORDS = ("harbour lantern meadow copper violet orchard thunder pebble saddle mirror candle willow falcon "
         "marble tundra glacier canyon prairie").split()


def sentence(seed, words=14):
    picked = [WORDS[(seed * 7 + i * 3) % len(WORDS)] for i in range(words)]
    return " ".join(picked).capitalize() + f" ({seed})."


def paragraph(seed, sentences=3):
    return " ".join(sentence(seed * 10 + i) for i in range(sentences))


class Unreachable:
    """The ports behind the unreachable hosts. `far` listens with a full queue and never accepts, so a
    connection to it neither succeeds nor is refused; `gone` has nothing listening."""

    def __init__(self):
        self.listener = socket.socket()
        self.listener.bind(("127.0.0.1", 0))
        self.listener.listen(0)
        self.far_port = self.listener.getsockname()[1]
        self.fillers = []
        for _ in range(2):
            filler = socket.socket()
            filler.setblocking(False)
            filler.connect_ex(("127.0.0.1", self.far_port))
            self.fillers.append(filler)
        self.gone_port = free_port()

    def hosts(self):
        return "far.test=127.0.0.1,gone.test=127.0.0.1,nowhere.test=none"

    @staticmethod
    def silent_hosts(count):
        """Names whose lookups never answer, as behind a name server that drops the packets."""
        return ",".join(f"silent{i}.test=unanswered" for i in range(count))

    def resource_urls(self, count, tag):
        """`count` URLs on the unreachable hosts, over plain HTTP and through tunnels (HTTPS)."""
        kinds = [f"http://far.test:{self.far_port}", f"https://far.test:{self.far_port}",
                 f"http://gone.test:{self.gone_port}", f"https://gone.test:{self.gone_port}",
                 "http://nowhere.test", "https://nowhere.test"]
        return [f"{kinds[i % len(kinds)]}/{tag}/{i}" for i in range(count)]

    def head(self, tag):
        """What a real page's head pulls from elsewhere: a style sheet, a font, and a script that the
        parser waits for."""
        far = f"http://far.test:{self.far_port}"
        return (f'<link rel="stylesheet" href="{far}/{tag}/site.css">'
                f'<link rel="preload" as="font" href="https://far.test:{self.far_port}/{tag}/font.woff2">'
                f'<script src="https://far.test:{self.far_port}/{tag}/analytics.js"></script>'
                f'<script async src="http://nowhere.test/{tag}/ads.js"></script>')

    def clutter(self, count, tag):
        """Images, frames and a beacon on the unreachable hosts."""
        urls = self.resource_urls(count, tag)
        images = "".join(f'<img src="{url}.png" alt="">' for url in urls)
        frames = "".join(f'<iframe src="{url}.html"></iframe>' for url in urls[:6])
        return f'<aside class="ads">{images}{frames}</aside>'


def page(title, body, head=""):
    return (f'<!doctype html><html><head><meta charset="utf-8"><title>{escape(title)}</title>{head}</head>'
            f"<body>{body}</body></html>")


def light_article(far, tag):
    """A typical article page: menus, an article of about 4 KB, a few images here and its trackers and
    ads elsewhere."""
    paragraphs = "".join(f"<p>{paragraph(i)}</p>" for i in range(8))
    return page("A light article",
                f'<header><nav><a href="/">Home</a> · <a href="/news">News</a> · <a href="/about">About</a></nav>'
                f'</header><article><h1>The light article</h1><img src="/images/lead.png">{paragraphs}'
                f'<img src="/images/figure.png"></article>{far.clutter(12, tag)}<footer>© Fixture</footer>',
                far.head(tag))


def heavy_article(far, tag):
    """A page of about 1.2 MB: long menus and comment threads around a long article, 60 images here and
    160 sub-resources on unreachable hosts."""
    menu = "".join(f'<li><a href="/section/{i}">Section {i}</a></li>' for i in range(300))
    body = "".join(f"<h2>Part {i}</h2><p>{paragraph(i, 6)}</p>" + (f'<img src="/images/{i}.png">' if i % 4 == 0 else "")
                   for i in range(240))
    comments = "".join(f'<div class="comment"><b>reader{i}</b><p>{sentence(i)}</p>'
                       f'<div class="meta" data-blob="{"x" * 3800}">reply · share</div></div>' for i in range(260))
    return page("A heavy article",
                f"<header><ul class=menu>{menu}</ul></header><article><h1>The heavy article</h1>{body}</article>"
                f'<section class="comments">{comments}</section>{far.clutter(160, tag)}', far.head(tag))


def teaser_first():
    """A teaser of another story in an <article> before the story itself."""
    story = "".join(f"<p>{paragraph(i)}</p>" for i in range(6))
    return page("Teaser first",
                '<header><article class="teaser"><a href="/next">Anticipo: the harbour story, tomorrow on this '
                'site.</a></article></header>'
                f'<main><article class="story"><h1>The orchard story</h1>{story}</article></main>')


def text_in_pre():
    """A plain-text document: its text in <pre> blocks right under the body, beside a short legend."""
    blocks = "".join(f"<pre>{escape(paragraph(i, 5))}\n{escape(paragraph(i + 50, 5))}</pre>" for i in range(5))
    legend = "".join(f"<span>{colour}: {sentence(i, 6)}</span> "
                     for i, colour in enumerate(["red", "green", "blue", "amber", "grey"]))
    return page("Text in pre", f'<h1>Field notes</h1><div class="legend">{legend}</div>{blocks}')


def many_paragraphs():
    """Many paragraphs of about the same length right under the body, with a short menu."""
    paragraphs = "".join(f"<p>{sentence(i, 26)}</p>" for i in range(30))
    return page("Many paragraphs", f'<div class="menu"><a href="/">Home</a> <a href="/a">A</a></div>'
                                   f"<h1>Math samples</h1>{paragraphs}")


def alerting():
    """Calls every kind of dialog while it loads, asks to print, and holds a frame that asks for a login
    (served at /login)."""
    return page("Alerting", "<script>alert('hello'); confirm('sure?'); prompt('name?'); print();</script>"
                            f"<article><h1>After the dialogs</h1><p>{RIVERS * 4}</p></article>"
                            '<iframe src="/login"></iframe><script>window.onload = () => alert(\'loaded\');</script>')


def comments_longer_than_story():
    """No <article>: a story, then a comment thread holding more text than the story."""
    story = "".join(f"<p>{paragraph(i)}</p>" for i in range(5))
    comments = "".join(f'<div><b>reader{i}</b><p>{sentence(100 + i, 20)}</p><a href="/reply/{i}">reply</a></div>'
                       for i in range(40))
    return page("Comments longer than the story",
                f'<div class="head"><a href="/">Home</a></div><div class="body"><h1>The quarry story</h1>{story}'
                f'<p>The story ends here ({sentence(99)})</p></div><div id="thread"><h2>Comments</h2>{comments}</div>')


def link_farm_beside_story():
    """A sidebar of links holding more text than the story beside it."""
    story = "".join(f"<p>{paragraph(i)}</p>" for i in range(4))
    links = "".join(f'<li><a href="/tag/{i}">{sentence(200 + i, 6)}</a></li>' for i in range(120))
    return page("Link farm",
                f'<div class="col-main"><h1>The lantern story</h1>{story}</div><div class="col-right"><ul>{links}</ul>'
                "</div>")


def silent_hosts_page(count, tag):
    """An article whose head script, images and frames are on `count` hosts whose lookups never answer."""
    names = [f"silent{i}.test" for i in range(count)]
    head = f'<script src="http://{names[0]}/{tag}/blocking.js"></script>'
    clutter = "".join(f'<img src="http://{name}/{tag}/i.png">' for name in names[1:])
    frames = "".join(f'<iframe src="http://{name}/{tag}/f.html"></iframe>' for name in names[1:9])
    paragraphs = "".join(f"<p>{paragraph(i)}</p>" for i in range(8))
    return page("Silent hosts", f"<article><h1>The silent article</h1>{paragraphs}</article>{clutter}{frames}", head)


def script_redirect(to):
    return page("Moving", f"<p>Moving…</p><script>location.replace({to!r});</script>")


def meta_refresh(to, seconds=0, words=1):
    return page("Moved", f"<p>{'This page has moved. ' * words}</p>",
                f'<meta http-equiv="refresh" content="{seconds}; url={to}">')
