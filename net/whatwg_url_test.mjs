// The app's URL parser against Node's URL class: the hard cases below and
// some thousands of generated inputs (a fixed seed), each read by both; they
// must agree on whether the input is a URL and on every part.
//
// Usage: node whatwg_url_test.mjs PATH_TO_whatwg_url_parts [COUNT] [SEED]
import { spawnSync } from 'node:child_process';

const [, , parts, countArg, seedArg] = process.argv;
if (!parts) {
  console.error('usage: whatwg_url_test.mjs PATH_TO_whatwg_url_parts [COUNT] [SEED]');
  process.exit(2);
}
const COUNT = Number(countArg ?? 6000);
const SEED = Number(seedArg ?? 20261213);

// [input, base or null, and where Node's parser parts from the Standard (see
// the rules further down) the parts the Standard gives, or null for none].
const hard = [
  // Trimming and removal of tabs and new lines.
  ['  https://example.org/a b  ', null],
  ['\u0000\u001f https://x/\u0001 \u001f', null],
  ['ht\ttp://a\n/b\r/c', null],
  ['https://ex\tam\nple.org/p\ta\nth?q\tu#f\nr', null],
  ['https://example.org/a b', null],
  ['https://api.example.com/a b', null],
  ['https://Example.COM', null],
  ['HTTPS://EXAMPLE.com:443/', null],
  ['HtTpS://ExAmPlE.CoM/PaTh?QuErY#FrAg', null],
  // Ports.
  ['http://example.com:80/', null],
  ['ws://a:80/', null],
  ['wss://a:443/', null],
  ['ftp://a:21/', null],
  ['http://a:0080/', null],
  ['http://a:00000000000000000000080/', null],
  ['http://a:65535/', null],
  ['http://a:65536/', null],
  ['http://a:/', null],
  ['http://a:b/', null],
  ['https://a:443abc/', null],
  ['foo://a:443/', null],
  ['foo://a:/', null],
  ['https://a:8443', null],
  // Slashes and backslashes.
  ['https:\\\\example.com\\a\\b', null],
  ['https:/\\example.com/', null],
  ['https:example.com', null],
  ['https:/example.com', null],
  ['https:///example.com', null],
  ['https:\\\\\\\\example.com', null],
  ['foo:\\\\x\\y', null],
  ['foo://x\\y', null],
  // Dot segments.
  ['http://a/b/c/./../../g', null],
  ['http://a/./', null],
  ['http://a/..', null],
  ['http://a/%2e', null],
  ['http://a/%2E%2e/b', null],
  ['http://a/b/.%2E/c', null],
  ['http://a/b/%2e./c', null],
  ['http://a/b/..%2f/c', null],
  ['http://a/b/...', null],
  ['http://a/b/c/..', null],
  ['http://a/b/c/.', null],
  ['http://a/b/../../..%2e/c', null],
  ['http://a\\b\\..\\c', null],
  ['foo://a/b/../../..', null],
  ['foo:/a/../..', null],
  ['foo:/.//p', null],
  ['foo:/..//p', null],
  ['foo:////p', null],
  ['foo:/a/..//b', null],
  // User info.
  ['http://user:pass@host/', null],
  ['http://user@host', null],
  ['http://:pass@host', null],
  ['http://:@host/', null],
  ['http://@host', null],
  ['http://a:b:c@host', null],
  ['http://a@b@host/', null],
  ['http://us er:p@ss@host/', null],
  ['http://\u00fc:\u00df@host/', null],
  ['http://a:b@/', null],
  ['http://@/', null],
  ['https://user@/x', null],
  ['http://a;b=c[d]^e|f:g/h@host', null],
  ['foo://u:p@/', null],
  // IPv4 in every notation.
  ['https://0x7f.1/', null],
  ['https://2130706433/', null],
  ['http://0177.0.0.1/', null],
  ['http://127.1/', null],
  ['http://1.2.3/', null],
  ['http://0x/', null],
  ['http://0X.0x.0/', null],
  ['http://256.0.0.1/', null],
  ['http://1.256/', null],
  ['http://1.65536/', null],
  ['http://1.16777216/', null],
  ['http://4294967295/', null],
  ['http://4294967296/', null],
  ['http://1.2.3.4./', null],
  ['http://1.2.3.4../', null],
  ['http://1.2.3.4.5/', null],
  ['http://foo.1.2.3.4/', null],
  ['http://1.2.3.09/', null],
  ['http://09.2.3.4/', null],
  ['http://0x100000000/', null],
  ['http://999999999999999999999/', null],
  ['http://a.b.0x/', null],
  ['http://a.0xg/', null],
  ['http://a.09/', null],
  ['http://a.1e/', null],
  ['http://%30%78%37%66.1/', null],
  ['http://\uff10\uff38\uff17\uff46.1/', null],
  ['http://0..0x300/', null],
  ['foo://0x7f.1/', null],
  ['foo://1.2.3.4/', null],
  // Host code points and percent-decoding.
  ['http://%41.com/', null],
  ['http://a%2Eb/', null],
  ['http://a%00b/', null],
  ['http://a%zz/', null],
  ['http://a%/', null],
  ['http://a%25b/', null],
  ['http://a^b/', null],
  ['http://a|b/', null],
  ['http://a<b/', null],
  ['http://a b/', null],
  ['http://a*b_c$d/', null],
  ['http://a\u007fb/', null],
  ['http://a%7fb/', null],
  ['foo://a b/', null],
  ['foo://a%20b/', null],
  ['foo://a^b/', null],
  ['foo://a%b/', null],
  ['foo://\u00fc/', null],
  ['foo://A/', null],
  ['foo://a\u007fb/', null],
  // IPv6.
  ['http://[::1]/', null],
  ['http://[::1/', null],
  ['http://[1:2:3:4:5:6:7:8]/', null],
  ['http://[1:0:0:0:0:0:0:1]/', null],
  ['http://[0:0:1:0:0:0:1:0]/', null],
  ['http://[1:0:0:2:0:0:0:3]/', null],
  ['http://[1:0:0:2:0:0:3:4]/', null],
  ['http://[1::2::3]/', null],
  ['http://[::ffff:1.2.3.4]/', null],
  ['http://[::1.2.3.4.5]/', null],
  ['http://[::01.2.3.4]/', null],
  ['http://[::1.2.3]/', null],
  ['http://[::1.2.3.256]/', null],
  ['http://[1:2:3:4:5:6:7:8:9]/', null],
  ['http://[:1]/', null],
  ['http://[1:]/', null],
  ['http://[::]/', null],
  ['http://[0::0]/', null],
  ['http://[ABCD::]/', null],
  ['http://[00001::]/', null],
  ['http://[1:2:3:4:5:6:1.2.3.4]/', null],
  ['http://[1:2:3:4:5:6:7:1.2.3.4]/', null],
  ['http://[v1.x]/', null],
  ['http://[::1]:8080/', null],
  ['http://[::1]x/', null],
  ['http://[%3A%3A1]/', null],
  ['foo://[::1]/', null],
  ['foo://[::1/', null],
  // Domains to ASCII.
  ['http://m\u00fcnchen.de/', null],
  ['http://xn--mnchen-3ya.de/', null],
  ['http://XN--MNCHEN-3YA.de/', null],
  ['http://xn--/', null],
  ['http://xn--a/', null],
  ['http://xn--a.com/', null],
  ['http://fa\u00df.de/', null],
  ['http://\u200d.com/', null],
  ['http://a\u200cb.com/', null],
  ['http://a\u00adb/', null],
  ['http://\u00ad/', null],
  ['http://\uff25\uff38\uff21\uff2d\uff30\uff2c\uff25.com/', null],
  ['http://\u4f8b\u3048.\u30c6\u30b9\u30c8/', null],
  ['http://\u0627\u0644\u0639\u0631\u0628\u064a\u0629.com/', null],
  ['http://a\u0627.com/', null, null],  // rule 6 below
  ['http://\ufffd/', null],
  ['http://%ef%bf%bd/', null],
  ['http://%ff/', null],
  ['http://%c3%bc.de/', null],
  ['http://a.b.c\u3002d/', null],
  ['http://a\uff0eb/', null],
  ['http://-a.b/', null],
  ['http://a-.b/', null],
  ['http://ab--cd/', null],
  ['http://a..b/', null],
  ['http://.a/', null],
  ['http://a./', null],
  ['http://./', null],
  ['http://../', null],
  ['http://\u3002/', null],
  ['http://\ud83d\ude00.ws/', null],
  ['http://' + 'a'.repeat(70) + '.com/', null],
  ['http://localhost/', null],
  ['https://LOCALHOST./', null],
  // file URLs.
  ['file://localhost/x', null],
  ['file://LOCALHOST/x', null],
  ['file://host/x', null],
  ['file://Host.Example/x', null],
  ['file://C:/x', null],
  ['file://C|/x', null],
  ['file:C|/x', null],
  ['file:/C|/x', null],
  ['file:///C|/a/../..', null],
  ['file:///C:/../..', null],
  ['file:..', null],
  ['file:///..', null],
  ['file://a:1/', null],
  ['file:c:\\foo', null],
  ['file://host/C|/foo', null],
  ['file:', null],
  ['file://', null],
  ['file:///', null],
  ['file:?q', null],
  ['file:#f', null],
  ['file://[::1]/x', null],
  ['file://0x7f.1/x', null],
  ['FILE:/x', null],
  // Queries and fragments.
  ['http://a/?a b\'<>"#`{}', null],
  ['foo://a/?a b\'<>"#x y`', null],
  ['http://a/#a b<>"`{}', null],
  ['http://a/?#', null],
  ['http://a/#', null],
  ['http://a/?', null],
  ['http://a/?\u00e9#\u00e9', null],
  ['http://a/\u00e9', null],
  ['http://a/%', null],
  ['http://a/%zz', null],
  ['http://a/a`b{c}d|e', null],
  ['http://a/?a\u0000b#c\u0001d', null],
  // Opaque paths.
  ['javascript:alert(1)', null],
  [' JavaScript:alert(1)\n', null],
  ['mailto:someone@example.com', null],
  ['data:text/plain,a b#x', null],
  ['sc:\u0001x\u007f', null],
  ['sc: x ', null],
  ['about:blank', null],
  ['a:', null],
  ['a1+.-b:c', null],
  ['sc:\u00e9?\u00e9#\u00e9', null],
  ['javascript:a b c', null],
  // Not URLs.
  ['', null],
  ['   ', null],
  ['not a url', null],
  ['not a link', null],
  ['1http://a', null],
  ['//example.com/', null],
  ['/path', null],
  ['?q', null],
  ['#f', null],
  ['http://', null],
  ['https:', null],
  ['https://', null],
  ['http:/', null],
  ['http:///', null],
  ['http://a@', null],
  ['http://:', null],
  ['http://[', null],
  ['http://]', null],
  ['https://exa mple.com/', null],
  ['https://example.com:99999/', null],
  ['http:example.com', null],
  ['HTTPS:\\\\example.com/a?b', null],
  // Relative references against a base.
  ['../a', 'https://a/b/c/d'],
  ['..\\a', 'https://a/b/c'],
  ['//other/x', 'https://a/b'],
  ['\\\\other\\x', 'https://a/b'],
  ['/x', 'https://a:8080/b?q#f'],
  ['?y', 'https://a/b?q#f'],
  ['#g', 'https://a/b?q#f'],
  ['', 'https://a/b?q#f'],
  ['https:x', 'https://a/b/c'],
  ['https:/x', 'https://a/b'],
  ['https:\\x', 'https://a/b'],
  ['http:x', 'https://a/b'],
  ['a\tb\nc', 'https://x/'],
  ['  \u0000/x  ', 'https://a/b'],
  ['#x', 'mailto:a'],
  ['x', 'mailto:a'],
  ['..', 'foo://h/a/b'],
  ['x', 'foo:/a/b'],
  ['\\x', 'foo://h/a/b'],
  ['/./..//x', 'https://a/'],
  ['C|/x', 'file:///D:/y'],
  ['/x', 'file:///D:/y'],
  ['..', 'file:///C:/'],
  ['file:x', 'file:///a/b'],
  ['//h/x', 'file:///a'],
  ['?q', 'file:///a/b'],
  ['x', 'file://h/a/b'],
  ['0x7f.1', 'https://a/'],
  ['http://0x7f.1/', 'https://a/'],
  ['/../../x', 'https://a/b/c'],
  ['%2e%2e/x', 'https://a/b/c/'],
  ['g;x=1/../y', 'http://a/b/c/d;p?q'],
  ['g', 'http://a/b/c/d;p?q'],
  ['./g', 'http://a/b/c/d;p?q'],
  ['g/', 'http://a/b/c/d;p?q'],
  ['/g', 'http://a/b/c/d;p?q'],
  ['//g', 'http://a/b/c/d;p?q'],
  ['?y', 'http://a/b/c/d;p?q'],
  ['g?y', 'http://a/b/c/d;p?q'],
  ['#s', 'http://a/b/c/d;p?q'],
  ['g#s', 'http://a/b/c/d;p?q'],
  [';x', 'http://a/b/c/d;p?q'],
  ['.', 'http://a/b/c/d;p?q'],
  ['./', 'http://a/b/c/d;p?q'],
  ['..', 'http://a/b/c/d;p?q'],
  ['../', 'http://a/b/c/d;p?q'],
  ['../g', 'http://a/b/c/d;p?q'],
  ['../..', 'http://a/b/c/d;p?q'],
  ['../../g', 'http://a/b/c/d;p?q'],
  ['../../../g', 'http://a/b/c/d;p?q'],
  ['/./g', 'http://a/b/c/d;p?q'],
  ['/../g', 'http://a/b/c/d;p?q'],
  ['g.', 'http://a/b/c/d;p?q'],
  ['..g', 'http://a/b/c/d;p?q'],
  ['./../g', 'http://a/b/c/d;p?q'],
  ['g/./h', 'http://a/b/c/d;p?q'],
  ['g/../h', 'http://a/b/c/d;p?q'],
  ['g?y/./x', 'http://a/b/c/d;p?q'],
  ['g#s/../x', 'http://a/b/c/d;p?q'],
  ['x', 'not a base'],
  ['https://a/', 'not a base'],
  ['http://a/x^y', null, { href: 'http://a/x%5Ey', protocol: 'http:', username: '', password: '', hostname: 'a',
    port: '', pathname: '/x%5Ey', search: '', hash: '' }],
  ['javascript:alert(1) #x', null, { href: 'javascript:alert(1)%20#x', protocol: 'javascript:', username: '',
    password: '', hostname: '', port: '', pathname: 'alert(1)%20', search: '', hash: '#x' }],
  ['sc:a b ?c', null, { href: 'sc:a b%20?c', protocol: 'sc:', username: '', password: '', hostname: '', port: '',
    pathname: 'a b%20', search: '?c', hash: '' }],
  // Node 20's parser parts from the Standard here (the rules below).
  ['sc://h/..', null, { href: 'sc://h/', protocol: 'sc:', username: '', password: '', hostname: 'h', port: '',
    pathname: '/', search: '', hash: '' }],
  ['foo:/.%2E?q', null, { href: 'foo:/?q', protocol: 'foo:', username: '', password: '', hostname: '', port: '',
    pathname: '/', search: '?q', hash: '' }],
  ['?a#b', 'mailto:x', null],
  ['file://a/b:8x/../c/x', null, { href: 'file://a/c/x', protocol: 'file:', username: '', password: '', hostname: 'a',
    port: '', pathname: '/c/x', search: '', hash: '' }],
  ['file://a/b:/../c', null, { href: 'file://a/b:/c', protocol: 'file:', username: '', password: '', hostname: 'a',
    port: '', pathname: '/b:/c', search: '', hash: '' }],
  ['http://\u0627\u0644\u0639.1a/', null, null],
  ['http://\u0627\u0644\u0639.\ud83d\ude00/', null, null],
];

// --- generated inputs ------------------------------------------------------------------

function mulberry32(seed) {
  let a = seed >>> 0;
  return () => {
    a = (a + 0x6d2b79f5) >>> 0;
    let t = a;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
}
const random = mulberry32(SEED);
const int = (n) => Math.floor(random() * n);
const pick = (list) => list[int(list.length)];
const maybe = (p, f) => (random() < p ? f() : '');
const times = (n, f) => Array.from({ length: n }, f).join('');

const space = () => pick(['', '', '', ' ', '\t', '\n', '\u0000', '\u001f ', '  \r\n']);
const scheme = () => pick(['http', 'https', 'HTTPS', 'HtTp', 'ws', 'wss', 'ftp', 'file', 'foo', 'javascript', 'mailto',
  'sc', 'web+x', 'a.b-c']);
const slashes = () => pick(['', '/', '//', '//', '//', '///', '\\\\', '/\\', '\\', '////']);
const userinfo = () => pick(['', '', '', '', 'u@', 'u:p@', ':p@', '@', 'a@b@', '\u00fc:\u00df@', 'u%20:p@', 'u p:q r@',
  'a:b:c@', ':@']);
const label = () => pick([
  () => times(1 + int(6), () => pick('abcxyzABC019-_'.split(''))),
  () => pick(['example', 'com', 'org', 'localhost', 'xn--mnchen-3ya', 'xn--', 'XN--A', 'a', 'b', 'test']),
  () => pick(['m\u00fcnchen', 'fa\u00df', '\u4f8b\u3048', '\u30c6\u30b9\u30c8', '\uff21\uff22', '\u00e9t\u00e9',
    'a\u00adb', '\u200d', 'x\u200cy', '\ud83d\ude00', '\u00c9COLE']),
  () => pick(['%41', '%2e', '%25', '%zz', '%', '%c3%bc', '%ff', '%00', 'a%20b', '%30x7f']),
  () => pick(['a b', 'a^b', 'a|b', 'a<b', 'a*b', 'a$b', 'a\u007fb', 'a[b', 'a]b', 'a\\b', 'a?b', 'a#b']),
  () => String(int(300)),
  () => '0x' + int(300).toString(16),
  () => '0' + int(300).toString(8),
  () => pick(['09', '0x', '0X', '1e', '0xg', '4294967296', '2130706433', '']),
])();
const ipv4 = () => {
  const n = 1 + int(5);
  const parts = [];
  for (let i = 0; i < n; i++) {
    const v = pick([int(256), int(256), int(70000), int(2 ** 32), 2 ** 32 + int(5)]);
    parts.push(pick([String(v), '0x' + v.toString(16), '0X' + v.toString(16).toUpperCase(), '0' + v.toString(8)]));
  }
  return parts.join('.') + maybe(0.1, () => '.');
};
const ipv6 = () => {
  const piece = () => pick([int(65536).toString(16), '0', '0', 'ffff', '00' + int(16).toString(16), '12345', '']);
  const n = int(10);
  const pieces = Array.from({ length: n }, piece);
  if (random() < 0.5) pieces.splice(int(n + 1), 0, '');
  let text = pieces.join(':');
  if (random() < 0.2) text += (text ? ':' : '') + [int(300), int(256), int(256), int(256)].slice(0, 3 + int(2)).join('.');
  return '[' + text + pick([']', ']', ']', '']);
};
const host = () => pick([
  () => Array.from({ length: 1 + int(4) }, label).join(pick(['.', '.', '.', '\u3002', '\uff0e'])),
  ipv4,
  ipv6,
  () => pick(['example.com', 'EXAMPLE.com', 'api.example.com', 'localhost', '127.0.0.1', '']),
  // Right-to-left labels only beside labels that begin with a letter (rule 6).
  () => pick(['\u0627\u0644\u0639\u0631\u0628\u064a\u0629.com', '\u05e2\u05d1\u05e8\u05d9\u05ea.\u05d0',
    'xn--mgbh0fb.xn--kgbechtv', '\u0627a.com', 'com.\u0627\u0661']),
])();
const port = () => pick(['', '', '', '', ':', ':80', ':443', ':21', ':0', ':65535', ':65536', ':8x', ':021',
  ':' + int(100000)]);
const segment = () => pick(['.', '..', '%2e', '%2E%2e', '.%2E', 'a', 'b c', '\u00e9', '`', '{', '}', '|', '%', '%zz',
  'C|', 'c:', ';x', 'a"b', '<>', '%41', '', '\ud83d\ude00', '\u0000', 'x\u007f']);
const path = () => times(int(5), () => pick(['/', '/', '\\']) + segment());
const query = () => maybe(0.3, () => '?' + times(int(5), () => pick(['a', ' ', '\'', '"', '<', '>', '=', '&', '\u00e9',
  '`', '{', '%', '?', '\u0001', '\\'])));
const fragment = () => maybe(0.25, () => '#' + times(int(5), () => pick(['a', ' ', '"', '<', '>', '`', '#', '\u00e9',
  '%', '{', '\u0001', '?'])));
const bases = ['https://a/b/c/d', 'http://h:81/p/q?r#s', 'file:///C:/x/y', 'file://h/a/b', 'foo://h/a/b',
  'foo:/a/b', 'mailto:x', 'https://u:p@[::1]:8443/a/'];

function generated() {
  const kind = random();
  // A link with a scheme of its own.
  if (kind < 0.65) {
    const s = scheme();
    return [space() + s + ':' + slashes() + userinfo() + host() + port() + path() + query() + fragment() + space(), null];
  }
  // An opaque path, its spaces and characters.
  if (kind < 0.72) {
    return [space() + pick(['javascript', 'mailto', 'sc', 'data']) + ':' +
      times(int(6), () => pick(['a', ' ', '\u0001', '\u00e9', '"', '%', '(', ')', '\u007f'])) + query() + fragment() +
      space(), null];
  }
  // A relative reference against a base.
  const reference = pick([
    () => slashes() + path() + query() + fragment(),
    () => slashes() + host() + port() + path(),
    () => pick(['https:', 'http:', 'file:', 'foo:', '']) + path() + query(),
    () => segment() + path(),
    () => query() + fragment(),
  ])();
  return [space() + reference + space(), pick(bases)];
}

// --- where Node 20's parser (ada 2.9) and the Standard part -------------------------------
//
// Node's answer is brought to the Standard's in exactly these places; each
// has a case in the table above with its parts written out.
//  1. "^" is in the path percent-encode set (a rule newer than ada 2.9).
//  2. In an opaque path a space right before "?" or "#" is written "%20"
//     (a rule newer than ada 2.9).
//  3. A double-dot segment that empties a path and ends it leaves the path
//     [""] ("/"), as in special URLs; ada leaves a non-special path empty.
//  4. Against a base with an opaque path only a fragment ("#...") resolves;
//     ada also resolves other references that hold a "#".
//  5. In a file URL ".." removes a segment such as "b:8x"; only a path that
//     is exactly a drive letter ("c:") stays. ada keeps any segment that
//     starts with a letter and ":" (no transform: such inputs are counted
//     and left out of the generated set).
//  6. In a domain that holds a right-to-left label, every label keeps the
//     Bidi rule (UTS #46 CheckBidi, RFC 5893 section 2), so a label that
//     begins with a digit or a symbol fails; ada lets such labels pass (the
//     generated hosts put right-to-left labels only beside letters).
const SPECIAL = new Set(['http:', 'https:', 'ws:', 'wss:', 'ftp:', 'file:']);
const trimmed = (input) => input.replace(/^[\u0000-\u0020]+|[\u0000-\u0020]+$/g, '').replace(/[\t\n\r]/g, '');
// Where the path ends in a serialized URL: at its first "?" or "#" (neither
// can come before the path), else at the end.
const pathEnd = (href) => {
  const i = href.search(/[?#]/);
  return i < 0 ? href.length : i;
};
const withPath = (p, pathname) => {
  const end = pathEnd(p.href);
  return { ...p, pathname, href: p.href.slice(0, end - p.pathname.length) + pathname + p.href.slice(end) };
};
const opaqueBase = (base) => {
  if (base === null) return false;
  try {
    const b = new URL(base);
    return !b.pathname.startsWith('/') && !b.href.startsWith(b.protocol + '//');
  } catch {
    return false;
  }
};
// Whether the path of a non-special input ends in a double-dot segment (an
// authority after "//" is no path).
const endsInDoubleDot = (input) => {
  let rest = trimmed(input).split(/[?#]/)[0].replace(/^[a-z][a-z0-9+.-]*:/i, '');
  if (rest.startsWith('//')) rest = rest.slice(2).replace(/^[^/]*/, '');
  return /(^|\/)(\.|%2e)(\.|%2e)$/i.test(rest);
};
const fileRuleFive = (input, base) => {
  const text = trimmed(input);
  const file = /^file:/i.test(text) || (base !== null && base.startsWith('file:') && !/^[a-z][a-z0-9+.-]*:/i.test(text));
  return file && /(^file:|[\/\\])[A-Za-z][:|][^\/\\?#]/i.test(text) && /(\.|%2e)(\.|%2e)/i.test(text);
};

function asTheStandardReads(c, p) {
  if (p === null) return null;
  if (opaqueBase(c.base) && !/^[a-z][a-z0-9+.-]*:/i.test(trimmed(c.input)) && !trimmed(c.input).startsWith('#')) {
    return null;
  }
  const opaque = !p.pathname.startsWith('/') && !p.href.startsWith(p.protocol + '//') &&
    !(p.pathname === '' && endsInDoubleDot(c.input));
  if (!opaque && p.pathname.includes('^')) p = withPath(p, p.pathname.replaceAll('^', '%5E'));
  if (opaque && p.pathname.endsWith(' ') && pathEnd(p.href) < p.href.length) {
    p = withPath(p, p.pathname.slice(0, -1) + '%20');
  }
  if (!SPECIAL.has(p.protocol) && p.pathname === '' && endsInDoubleDot(c.input)) p = withPath(p, '/');
  return p;
}

// --- both parsers ------------------------------------------------------------------------

const cases = hard.map(([input, base, ...expected]) => ({ input, base, expected }));
let leftOut = 0;
while (cases.length < hard.length + COUNT) {
  const [input, base] = generated();
  if (fileRuleFive(input, base)) {
    leftOut++;
    continue;
  }
  cases.push({ input, base });
}

function nodeParts({ input, base }) {
  try {
    const u = base === null ? new URL(input) : new URL(input, base);
    const { href, protocol, username, password, hostname, port, pathname, search, hash } = u;
    return { href, protocol, username, password, hostname, port, pathname, search, hash };
  } catch {
    return null;
  }
}

const run = spawnSync(parts, {
  input: cases.map((c) => JSON.stringify([c.input, c.base])).join('\n') + '\n',
  maxBuffer: 64 * 1024 * 1024,
  timeout: 60_000,
});
if (run.status !== 0) {
  console.error(`${parts} ended with ${run.status ?? run.signal}: ${run.stderr}`);
  process.exit(1);
}
const lines = run.stdout.toString('utf8').split('\n').filter((l) => l !== '');
if (lines.length !== cases.length) {
  console.error(`${cases.length} inputs, ${lines.length} answers`);
  process.exit(1);
}

const KEYS = ['href', 'protocol', 'username', 'password', 'hostname', 'port', 'pathname', 'search', 'hash'];
const canonical = (p) => (p === null ? 'null' : JSON.stringify(KEYS.map((k) => [k, p[k]])));

let failures = 0;
const accepted = { hard: 0, generated: 0 };
cases.forEach((c, i) => {
  const ours = canonical(JSON.parse(lines[i]));
  const theirs = canonical(c.expected?.length ? c.expected[0] : asTheStandardReads(c, nodeParts(c)));
  if (ours !== 'null') accepted[i < hard.length ? 'hard' : 'generated']++;
  if (ours === theirs) return;
  failures++;
  if (failures <= 40) {
    console.error(`${i < hard.length ? 'hard' : 'generated'} case ${i}: ${JSON.stringify(c.input)}` +
      (c.base === null ? '' : ` against ${JSON.stringify(c.base)}`));
    console.error(`  ours:  ${ours}`);
    console.error(`  node:  ${theirs}`);
  }
});
console.log(`${cases.length} inputs (${hard.length} hard, ${COUNT} generated with seed ${SEED}); ` +
  `URLs: ${accepted.hard} hard, ${accepted.generated} generated; ${leftOut} generated file inputs left out ` +
  `(rule 5); ${failures} disagree`);
process.exit(failures === 0 ? 0 : 1);
