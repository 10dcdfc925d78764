#!/usr/bin/env node
// An ISO 8583 card host on a loopback TCP port, for the tests of the engine's
// ISO 8583 processor modules and runnable by hand:
//
//   node host.js --dialect default|packed|mnov-n3|mnov-an12|packed-g|packed-h [--header N]
//                [--in raw|amp|amp-len|stx-etx|stx-status] [--out stx-etx|raw]
//                [--close after-answer|after-ack|never] [--log FILE] [--port N]
//                [--reversal ACTION]... ACTION...
//
// --close: the host ends the connection, without an EOT, right after it
// sent an answer or when the engine acknowledged one, as hosts on TCP often
// do instead of an EOT. With "never" it sends no EOT and keeps the
// connection open after its answer, as ISO 8583 hosts on TCP do: the
// length of the message says where it ends, and the line stays up until the
// terminal closes it.
//
// It prints "listening PORT" when it accepts connections. Each request it
// reads is decoded twice: by a decoder of its own, written from the data
// element table of ISO 8583:1987 and the host dialect below, and, where the
// dialect is printable, by the iso_8583 package of the npm registry; the two
// must agree. One JSON line per request goes to the log: the message type,
// the header, the fields, the message's bytes in hex, and "check" ("ok" or
// what went wrong).
//
// Actions answer the requests in turn, the last one for all that follow.
// With --reversal, reversals (message class 4, x4xx) take the actions given
// so instead, in turn, the last for all that follow:
//   approve[:CODE[:TIMES]]  response code CODE (default 00) and an approval
//                      code; with TIMES, the reply's amount (field 4) is the
//                      request's times TIMES (2, 0.5), rounded to the cent,
//                      and with TIMES "-" the reply carries no amount
//   decline:CODE:TEXT  response code and the decline text in field 63
//   trace              an approval that carries another trace number
//   type:MTI           an approval sent as a message of type MTI (0410,
//                      0100), whatever the request's type
//   late               no answer until the engine sends its next bytes
//   silent             no answer, the line stays up
//   drop               the line is closed without an answer
//   netmgmt            response code 06: the host asks for network management
// An action whose name ends in "+48" (approve+48, decline+48:CODE:TEXT)
// also echoes the request's private data (field 48) in its reply; "+35"
// echoes its track two (field 35), as some hosts do; both may follow.
// Network-management requests (x8xx) are always answered, with a new
// sequence number in field 57, and take no action from the list.
// Settlement requests (x5xx) take their action like the others; their log
// line also holds "settled": the batch number (the first three characters
// of field 63), the totals after it and the net amount of field 97, with
// the action "settled" for an approved batch and "refused" for a declined
// one. Like a real host, it settles a fresh settlement (x5x0) of a batch it
// settled already once more; the repeat form (x5x1) of a batch it settled is
// answered as the first time, with the action "repeat", takes no action from
// the list and settles nothing.
//
// With --control the host also reads commands on its standard input, one a
// line, for tests that run several programs against it at once:
//   hold N     the answer to the next request of class N (the second digit of
//              its type: 1 authorization, 5 settlement) is held back; its log
//              line says "held": "yes"
//   release N  the answer held for class N goes out
//   calm       the line's trouble (--trouble) ends: every answer goes out
//
// With --trouble SEED:LATE:DROP:SILENT[:MS] the line misbehaves as real
// lines do, the same way for the same seed: of the answers to requests of
// the classes 1, 2, 4 and 5 (authorizations, financial messages, reversals,
// settlements), LATE in a hundred go out only after a pause of up to MS
// milliseconds (default 3000; the engine may have given up on them by then),
// DROP in a hundred are lost with the line (closed without the answer) and
// SILENT in a hundred never go out while the line stays up. The host has
// taken each such request all the same: it holds the approval, the reversal
// or the settlement it did not get across. The log line of the request says
// which ("trouble": "late:MS", "drop" or "silent"). Network management
// (x8xx) and held answers (hold) are never troubled.
//
// With --ledger FILE the host writes what it holds after each request it
// took, one JSON line each, appended whole and at once (no buffering): the
// request's number, type and key (terminal, merchant, the first digit of
// the account and the trace number: fields 41, 42, 2 or 35, and 11), and
// the event:
//   approved   an authorization or financial message (classes 1 and 2)
//              approved: "amount" (field 4 in cents), "code" (field 3) and
//              "approval" (field 38) are what it holds under the key
//   repeat     a repeat (x1x1, x2x1) or a fresh message of a key it holds:
//              it holds what it held, nothing more
//   declined   nothing held; of a reversal answered with another response
//              code than 00 (a malfunction "96", a refusal): nothing taken
//              back, what it names stays held
//   reversed   a reversal (class 4) of a key it held, by its own trace
//              number or by the reference of the approval (field 37): that
//              approval ("original") is held no more ("amount" the
//              approval's, "code" its code); only a reversal it answered
//              "00" (or took and lost with the line's trouble) takes an
//              approval back: one it declined ("96", system malfunction)
//              or answered with a scripted silence or drop is "declined"
//              and takes nothing back
//   increment  a message naming a held approval by its code (field 38) with
//              a processing code ending in 1: that approval ("of") is
//              raised by "amount" to "standing"
//   completion a message naming a held approval by its code otherwise: it
//              holds "amount" in that approval's place ("of"); reversed,
//              the approval it took stands again
//   unmatched  a reversal acknowledged of a key it holds nothing of (never
//              approved, or reversed already)
//   settled    a settlement approved: "batch", "totals" (field 63 after
//              the batch number) and "net" (field 97)
//   resettled  the repeat of a settlement it settled: nothing changes
//   refused    a settlement declined
// and, after each, "held" (how many approvals it holds), "heldTotal"
// (their amounts in cents) and "holds" (each key it holds an approval of,
// with the amount that stands).
//
// The German and European hosts: packed-g takes the message packed as the
// packed dialect does, with its sequence number as nine bytes in field 57
// (SS: a BCD byte counting the bytes) and answers declines in field 44 (in
// ASCII, as those hosts keep it); its 0810 carries the new sequence number
// in the terminal's characters. packed-h takes texts in ASCII, field 60 as
// bytes behind three count digits in the host's characters, the approval
// code in field 59, and reads the request behind the send program's frame
// (--in stx-status: STX, a status character, the message, ETX and the
// check); its 0810 brings its trace number, its clock and the card-range
// limits in field 60. Both approve for another amount (approve:CODE:TIMES)
// and under another type (type:MTI) as the other dialects do.
'use strict';
const fs = require('fs');
const net = require('net');
const Iso8583 = require('iso_8583');

const STX = 0x02, ETX = 0x03, EOT = 0x04, ENQ = 0x05, ACK = 0x06, NAK = 0x15;

// ---- ISO 8583:1987 data elements: [content, length, prefix digits] --------
// Content: n numeric, z track, an/ans text, xn sign and digits, b binary.
// Prefix: 0 fixed, 2 LLVAR, 3 LLLVAR.
const STANDARD = {
  2: ['n', 19, 2], 3: ['n', 6, 0], 4: ['n', 12, 0], 5: ['n', 12, 0], 6: ['n', 12, 0], 7: ['n', 10, 0],
  8: ['n', 8, 0], 9: ['n', 8, 0], 10: ['n', 8, 0], 11: ['n', 6, 0], 12: ['n', 6, 0], 13: ['n', 4, 0],
  14: ['n', 4, 0], 15: ['n', 4, 0], 16: ['n', 4, 0], 17: ['n', 4, 0], 18: ['n', 4, 0], 19: ['n', 3, 0],
  20: ['n', 3, 0], 21: ['n', 3, 0], 22: ['n', 3, 0], 23: ['n', 3, 0], 24: ['n', 3, 0], 25: ['n', 2, 0],
  26: ['n', 2, 0], 27: ['n', 1, 0], 28: ['xn', 8, 0], 29: ['xn', 8, 0], 30: ['xn', 8, 0], 31: ['xn', 8, 0],
  32: ['n', 11, 2], 33: ['n', 11, 2], 34: ['ans', 28, 2], 35: ['z', 37, 2], 36: ['ans', 104, 3],
  37: ['an', 12, 0], 38: ['an', 6, 0], 39: ['an', 2, 0], 40: ['an', 3, 0], 41: ['ans', 8, 0],
  42: ['ans', 15, 0], 43: ['ans', 40, 0], 44: ['an', 25, 2], 45: ['an', 76, 2], 46: ['ans', 999, 3],
  47: ['ans', 999, 3], 48: ['ans', 999, 3], 49: ['an', 3, 0], 50: ['an', 3, 0], 51: ['an', 3, 0],
  52: ['b', 8, 0], 53: ['n', 16, 0], 54: ['ans', 120, 3], 64: ['b', 8, 0], 65: ['b', 1, 0],
  66: ['n', 1, 0], 67: ['n', 2, 0], 68: ['n', 3, 0], 69: ['n', 3, 0], 70: ['n', 3, 0], 71: ['n', 4, 0],
  72: ['n', 4, 0], 73: ['n', 6, 0], 90: ['n', 42, 0], 91: ['an', 1, 0], 92: ['an', 2, 0],
  93: ['an', 5, 0], 94: ['an', 7, 0], 95: ['an', 42, 0], 96: ['b', 8, 0], 97: ['xn', 16, 0],
  98: ['ans', 25, 0], 99: ['n', 11, 2], 100: ['n', 11, 2], 101: ['ans', 17, 2], 102: ['ans', 28, 2],
  103: ['ans', 28, 2], 104: ['ans', 100, 3], 128: ['b', 8, 0],
};
for (let f = 55; f <= 63; f++) STANDARD[f] = ['ans', 999, 3];
for (let f = 74; f <= 81; f++) STANDARD[f] = ['n', 10, 0];
for (let f = 82; f <= 85; f++) STANDARD[f] = ['n', 12, 0];
for (let f = 86; f <= 89; f++) STANDARD[f] = ['n', 16, 0];
for (let f = 105; f <= 127; f++) STANDARD[f] = ['ans', 999, 3];

// ---- Host dialects ---------------------------------------------------------
// default: printable, a ten-character header before the message type.
// packed: BCD numbers and counts, EBCDIC text, binary bitmaps.
// mnov-*: printable 1993-style types, field 12 time and date, field 26 the
// merchant category, field 22 the entry mode (n3) or the POS data code (an12).
const DIALECTS = {
  default: { packed: false, header: 10, changes: {} },
  'packed-g': { packed: true, header: 0, changes: { 44: ['asc', 25, 2], 49: ['n', 3, 0], 57: ['bytes', 9, 2], 60: ['n', 7, 0] },
    family: 'g' },
  'packed-h': { packed: true, header: 0, textAscii: true,
    changes: { 49: ['n', 3, 0], 57: ['ans', 999, 3], 60: ['eee', 999, 3] }, family: 'h' },
  packed: { packed: true, header: 0, changes: { 57: ['n', 9, 0] } },
  'mnov-n3': { packed: false, header: 0, changes: { 12: ['n', 10, 0], 26: ['n', 4, 0] } },
  'mnov-an12': { packed: false, header: 0, changes: { 12: ['n', 10, 0], 26: ['n', 4, 0], 22: ['an', 12, 0] } },
};

// ---- Code page 037 (EBCDIC) for the printable characters --------------------
const EBCDIC_OF = {};
(function buildEbcdic() {
  const put = (chars, start) => { for (let i = 0; i < chars.length; i++) EBCDIC_OF[chars[i]] = start + i; };
  put('abcdefghi', 0x81); put('jklmnopqr', 0x91); put('stuvwxyz', 0xa2);
  put('ABCDEFGHI', 0xc1); put('JKLMNOPQR', 0xd1); put('STUVWXYZ', 0xe2); put('0123456789', 0xf0);
  const single = { ' ': 0x40, '.': 0x4b, '<': 0x4c, '(': 0x4d, '+': 0x4e, '|': 0x4f, '&': 0x50, '!': 0x5a,
    '$': 0x5b, '*': 0x5c, ')': 0x5d, ';': 0x5e, '-': 0x60, '/': 0x61, ',': 0x6b, '%': 0x6c, '_': 0x6d,
    '>': 0x6e, '?': 0x6f, '`': 0x79, ':': 0x7a, '#': 0x7b, '@': 0x7c, "'": 0x7d, '=': 0x7e, '"': 0x7f,
    '~': 0xa1, '^': 0xb0, '[': 0xba, ']': 0xbb, '{': 0xc0, '}': 0xd0, '\\': 0xe0 };
  Object.assign(EBCDIC_OF, single);
})();
const ASCII_OF = {};
for (const [c, e] of Object.entries(EBCDIC_OF)) ASCII_OF[e] = c;

function toEbcdic(text) {
  return Buffer.from([...text].map((c) => {
    if (!(c in EBCDIC_OF)) throw new Error('no EBCDIC for ' + JSON.stringify(c));
    return EBCDIC_OF[c];
  }));
}
function fromEbcdic(bytes) {
  return [...bytes].map((b) => {
    if (!(b in ASCII_OF)) throw new Error('byte ' + b.toString(16) + ' is no EBCDIC character');
    return ASCII_OF[b];
  }).join('');
}

class Incomplete extends Error {}

// ---- The decoder and encoder of this host -----------------------------------
class Codec {
  constructor(dialect, header) {
    if (!DIALECTS[dialect]) throw new Error('unknown dialect ' + dialect);
    // Hosts of one dialect may put a header of another length in front.
    this.d = Object.assign({}, DIALECTS[dialect], header >= 0 ? { header } : {});
    this.table = Object.assign({}, STANDARD, this.d.changes);
  }

  // Decodes one message from the start of buf: {header, mti, fields, length}.
  decode(buf) {
    let pos = 0;
    const take = (n) => {
      if (pos + n > buf.length) throw new Incomplete('short');
      const out = buf.subarray(pos, pos + n);
      pos += n;
      return out;
    };
    const header = take(this.d.header).toString('latin1');
    const mti = this.d.packed ? take(2).toString('hex') : take(4).toString('latin1');
    if (!/^\d{4}$/.test(mti)) throw new Error('message type ' + JSON.stringify(mti));
    const bitmapOf = () => (this.d.packed ? take(8) : Buffer.from(hexText(take(16)), 'hex'));
    const bits = [bitmapOf()];
    if (bits[0][0] & 0x80) bits.push(bitmapOf());
    const bitmap = Buffer.concat(bits);
    const fields = {};
    for (let f = 2; f <= bitmap.length * 8; f++) {
      if (!(bitmap[(f - 1) >> 3] & (0x80 >> ((f - 1) & 7)))) continue;
      const def = this.table[f];
      if (!def) throw new Error('field ' + f + ' is not defined');
      fields[f] = this.readField(def, take, f);
    }
    return { header, mti, fields, length: pos };
  }

  readField([content, max, prefix], take, f) {
    let count = max;
    if (content === 'eee') {
      // Three count digits in the host's characters, counting bytes.
      const digits = fromEbcdic(take(3));
      if (!/^\d{3}$/.test(digits)) throw new Error('field ' + f + ' length ' + JSON.stringify(digits));
      return take(Number(digits)).toString('hex').toUpperCase();
    }
    if (prefix) {
      const raw = this.d.packed ? take(prefix === 2 ? 1 : 2).toString('hex') : take(prefix).toString('latin1');
      if (!/^\d+$/.test(raw)) throw new Error('field ' + f + ' length ' + JSON.stringify(raw));
      count = Number(raw);
      if (count > max) throw new Error('field ' + f + ' is ' + count + ' long, at most ' + max);
    }
    if (content === 'b' || content === 'bytes') return take(count).toString('hex').toUpperCase();
    if (content === 'asc' || (this.d.textAscii && content !== 'n' && content !== 'z' && content !== 'xn'))
      return take(count).toString('latin1');
    if (!this.d.packed) {
      const text = take(content === 'xn' ? count + 1 : count).toString('latin1');
      if ((content === 'n' && !/^\d*$/.test(text)) || (content === 'xn' && !/^[CD]\d+$/.test(text)))
        throw new Error('field ' + f + ' is not ' + content + ': ' + JSON.stringify(text));
      return text;
    }
    if (content === 'n' || content === 'z') {
      const hex = take(Math.ceil(count / 2)).toString('hex').toUpperCase();
      // Fixed numbers are right-aligned, counted digits left-aligned.
      let digits = prefix ? hex.slice(0, count) : hex.slice(-count);
      if (content === 'z') digits = digits.replace(/D/g, '=');
      if (!/^[\d=]*$/.test(digits)) throw new Error('field ' + f + ' holds ' + digits);
      return digits;
    }
    if (content === 'xn') return fromEbcdic(take(1)) + take(Math.ceil(count / 2)).toString('hex').slice(-count);
    return fromEbcdic(take(count));
  }

  encode(header, mti, fields) {
    const numbers = Object.keys(fields).map(Number).sort((a, b) => a - b);
    const wide = numbers.some((f) => f > 64);
    const bitmap = Buffer.alloc(wide ? 16 : 8);
    if (wide) bitmap[0] |= 0x80;
    for (const f of numbers) bitmap[(f - 1) >> 3] |= 0x80 >> ((f - 1) & 7);
    const parts = [Buffer.from(header, 'latin1'),
      this.d.packed ? Buffer.from(mti, 'hex') : Buffer.from(mti, 'latin1'),
      this.d.packed ? bitmap : Buffer.from(bitmap.toString('hex').toUpperCase(), 'latin1')];
    for (const f of numbers) parts.push(this.writeField(this.table[f], String(fields[f]), f));
    return Buffer.concat(parts);
  }

  writeField([content, max, prefix], value, f) {
    if (content === 'eee') {
      const data = Buffer.from(value, 'hex');
      return Buffer.concat([toEbcdic(String(data.length).padStart(3, '0')), data]);
    }
    if (content === 'bytes') {
      const data = Buffer.from(value, 'hex');
      return Buffer.concat([Buffer.from(String(data.length).padStart(2, '0'), 'hex'), data]);
    }
    let v = value;
    if (!prefix && content !== 'xn') {
      v = content === 'n' ? v.padStart(max, '0').slice(-max) : v.padEnd(max, ' ').slice(0, max);
    }
    if (v.length > max + (content === 'xn' ? 1 : 0)) throw new Error('field ' + f + ' too long');
    const countText = String(v.length).padStart(prefix, '0');
    if (!this.d.packed) return Buffer.from((prefix ? countText : '') + v, 'latin1');
    const count = prefix ? Buffer.from(String(v.length).padStart(prefix === 2 ? 2 : 4, '0'), 'hex') : Buffer.alloc(0);
    let data;
    if (content === 'n' || content === 'z') {
      let digits = v.replace(/=/g, 'D');
      if (digits.length % 2) digits = prefix ? digits + '0' : '0' + digits;
      data = Buffer.from(digits, 'hex');
    } else if (content === 'b') {
      data = Buffer.from(v, 'hex');
    } else if (content === 'asc' || this.d.textAscii) {
      data = Buffer.from(v, 'latin1');
    } else {
      data = toEbcdic(v);
    }
    return Buffer.concat([count, data]);
  }

  // The same message read by the iso_8583 package (printable dialects): the
  // header is taken off, and a missing secondary bitmap is put in as zeros,
  // since the package reads one always.
  packageDecode(buf, length) {
    let body = buf.subarray(this.d.header, length);
    const first = parseInt(body.subarray(4, 5).toString('latin1'), 16);
    if (!(first & 8)) {
      const primary = body.subarray(4, 20).toString('latin1');
      const marked = (first | 8).toString(16).toUpperCase() + primary.slice(1);
      body = Buffer.concat([body.subarray(0, 4), Buffer.from(marked + '0'.repeat(16), 'latin1'), body.subarray(20)]);
    }
    const formats = { 1: { ContentType: 'an', LenType: 'fixed', MaxLen: 16, Label: 'bitmap' } };
    for (const [f, [content, max, prefix]] of Object.entries(this.table)) {
      const lenType = prefix === 2 ? 'llvar' : prefix === 3 ? 'lllvar' : 'fixed';
      if (content === 'xn') formats[f] = { ContentType: 'x+n', LenType: 'fixed', MaxLen: max + 1, Label: f };
      else formats[f] = { ContentType: content === 'z' ? 'z' : content, LenType: lenType, MaxLen: max, Label: f };
    }
    const json = new Iso8583(undefined, formats).getIsoJSON(body, { lenHeader: false, bitmapEncoding: 'utf8' });
    if (json.error) throw new Error('package: ' + json.error);
    return json;
  }
}

function hexText(buf) {
  const t = buf.toString('latin1');
  if (!/^[0-9A-Fa-f]*$/.test(t)) throw new Error('bitmap ' + JSON.stringify(t));
  return t;
}

function lrc(buf) {
  let x = 0;
  for (const b of buf) x ^= b;
  return x;
}

// ---- The host ----------------------------------------------------------------
function parseArgs(argv) {
  const o = { dialect: 'default', header: -1, in: 'raw', out: null, close: null, log: null, port: 0, actions: [],
    reversals: [], control: false, trouble: null, ledger: null };
  for (let i = 0; i < argv.length; i++) {
    const a = argv[i];
    if (a === '--dialect') o.dialect = argv[++i];
    else if (a === '--header') o.header = Number(argv[++i]);
    else if (a === '--in') o.in = argv[++i];
    else if (a === '--out') o.out = argv[++i];
    else if (a === '--close') o.close = argv[++i];
    else if (a === '--log') o.log = argv[++i];
    else if (a === '--port') o.port = Number(argv[++i]);
    else if (a === '--control') o.control = true;
    else if (a === '--reversal') o.reversals.push(argv[++i]);
    else if (a === '--trouble') o.trouble = argv[++i];
    else if (a === '--ledger') o.ledger = argv[++i];
    else o.actions.push(a);
  }
  if (!o.out) o.out = o.dialect === 'default' ? 'stx-etx' : 'raw';
  if (!o.actions.length) o.actions.push('approve');
  return o;
}

const opts = parseArgs(process.argv.slice(2));
const codec = new Codec(opts.dialect, opts.header);
let requestCount = 0;
let sequence = 500;
// The response code each batch was settled with.
const settledBatches = new Map();
// By message class: "armed" for the next request to hold, or the held answer
// ({socket, bytes}).
const holds = new Map();

// The trouble of the line: a seeded generator (mulberry32), so that a
// seed brings the same misbehaviour in the same order of requests.
const trouble = (() => {
  if (!opts.trouble) return null;
  const [seed, late, drop, silent, ms] = opts.trouble.split(':').map(Number);
  let state = seed >>> 0;
  const next = () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
  };
  return { late: late || 0, drop: drop || 0, silent: silent || 0, ms: ms || 3000, next };
})();

// What happens to the answer of a request of the class: null when it goes
// out as usual, else 'late:MS', 'drop' or 'silent'.
let calm = false;
function troubleFor(messageClass) {
  if (!trouble || calm || !'1245'.includes(messageClass)) return null;
  const roll = trouble.next() * 100;
  const wait = Math.floor(trouble.next() * trouble.ms) + 1;
  if (roll < trouble.late) return 'late:' + wait;
  if (roll < trouble.late + trouble.drop) return 'drop';
  if (roll < trouble.late + trouble.drop + trouble.silent) return 'silent';
  return null;
}

// What the host holds: approvals by key, and the settlements it made.
const holding = new Map();
const ledgerFd = opts.ledger ? fs.openSync(opts.ledger, 'a') : null;

// A request's key: the terminal and merchant, the card's network (the
// first digit of the account: one terminal may count trace numbers per
// network) and the trace number.
// The key of the held approval a message names by its approval code (field
// 38), of the same terminal, merchant and network; null when none.
function rootOf(req, key) {
  const code = (req.fields[38] || '').trim();
  if (!code) return null;
  const prefix = key.slice(0, key.lastIndexOf('/') + 1);
  for (const [k, h] of holding)
    if (k !== key && k.startsWith(prefix) && h.approval === code && !h.completes) return k;
  return null;
}

// Increments by their own key: the approval they raised and by how much.
const taken = new Map();

function keyOf(req, trace) {
  const card = (req.fields[2] || req.fields[35] || '').slice(0, 1);
  return [req.fields[41] || '', req.fields[42] || '', card, trace || req.fields[11] || ''].join('/');
}

function cents(text) {
  return text === undefined ? 0 : Number(text);
}

// The ledger's line for a request the host took and the answer it gave.
function account(n, req, reply) {
  if (ledgerFd === null || req.mti[1] === '8' || !reply.mti && !['silent', 'drop'].includes(reply.action)) return;
  const key = keyOf(req);
  const line = { n, mti: req.mti, key };
  const messageClass = req.mti[1];
  const approved = reply.fields ? reply.fields[39] === '00' : reply.action === 'approve';
  if (messageClass === '5') {
    const s = reply.settled || {};
    Object.assign(line, { batch: s.batch, totals: s.totals, net: s.net });
    line.event = reply.action === 'repeat' ? 'resettled' : reply.action === 'refused' ? 'refused' : 'settled';
    if (['silent', 'drop'].includes(reply.action)) line.event = 'silence';
  } else if (messageClass === '4' && !approved) {
    // A reversal the host refused (or never processed) leaves the
    // cardholder's money held: the terminal must ask again.
    Object.assign(line, { event: 'declined', amount: cents(req.fields[4]) });
  } else if (messageClass === '4') {
    // A reversal of a message that drew no answer carries its trace
    // number; a void carries a trace number of its own and the retrieval
    // reference of the approval it takes back (field 37): the trace number
    // the host answered, behind six zeros, or, from a G terminal, the
    // original's trace number followed by "000001".
    const reference = (req.fields[37] || '').trim();
    const traceOfReference = codec.d.family === 'g' ? reference.slice(0, 6) : reference.slice(-6);
    const original = holding.has(key) || !reference ? key : keyOf(req, traceOfReference);
    const held = holding.get(original);
    line.original = original;
    if (taken.has(key) && cents(req.fields[4]) === taken.get(key).amount) {
      // An increment taken back: the approval it raised stands as before.
      // A completion goes under its increment's trace number: a reversal
      // of the completion's amount names the completion, and one the host
      // never held takes back nothing.
      const { root, amount } = taken.get(key);
      taken.delete(key);
      if (holding.has(root)) holding.get(root).amount -= amount;
      Object.assign(line, { event: 'reversed', amount, of: root });
    } else if (held) {
      holding.delete(original);
      // A completion taken back gives its pre-authorization back.
      if (held.completes) holding.set(held.completes.key, held.completes.held);
      Object.assign(line, { event: 'reversed', amount: held.amount, code: held.code });
    } else {
      Object.assign(line, { event: 'unmatched', amount: cents(req.fields[4]) });
    }
  } else if (!approved) {
    line.event = 'declined';
  } else if (holding.has(key) && !taken.has(key)) {
    Object.assign(line, { event: 'repeat' }, holding.get(key));
  } else if (taken.has(key) && (req.fields[3] || '').endsWith('1')) {
    // The repeat of an increment raises nothing again.
    Object.assign(line, { event: 'repeat', of: taken.get(key).root, amount: taken.get(key).amount });
  } else if (rootOf(req, key)) {
    // A message that names an approval the host holds (field 38) raises it
    // (an increment: processing code ending in 1) or completes it: the
    // completion holds the money in its place.
    const root = rootOf(req, key);
    const held = holding.get(root);
    line.of = root;
    if ((req.fields[3] || '').endsWith('1')) {
      if (!taken.has(key)) {
        held.amount += cents(req.fields[4]);
        taken.set(key, { root, amount: cents(req.fields[4]) });
      }
      Object.assign(line, { event: 'increment', amount: cents(req.fields[4]), standing: held.amount });
    } else {
      holding.delete(root);
      taken.delete(key);
      const completion = { amount: cents(req.fields[4]), code: req.fields[3] || '', approval: held.approval,
        completes: { key: root, held } };
      holding.set(key, completion);
      Object.assign(line, { event: 'completion', amount: completion.amount, code: completion.code });
    }
  } else {
    const held = { amount: cents(req.fields[4]), code: req.fields[3] || '',
      approval: (reply.fields && reply.fields[38]) || '' };
    holding.set(key, held);
    Object.assign(line, { event: 'approved' }, held);
  }
  line.held = holding.size;
  line.heldTotal = [...holding.values()].reduce((sum, h) => sum + h.amount, 0);
  line.holds = Object.fromEntries([...holding].map(([k, h]) => [k, h.amount]));
  fs.writeSync(ledgerFd, JSON.stringify(line) + '\n');
}

function log(entry) {
  const line = JSON.stringify(entry) + '\n';
  if (opts.log) fs.appendFileSync(opts.log, line);
  else process.stderr.write(line);
}

// The next action for a request of the message type: a reversal's from
// the reversal actions when there are any.
function nextAction(mti) {
  const list = mti && mti[1] === '4' && opts.reversals.length ? opts.reversals : opts.actions;
  const a = list.length > 1 ? list.shift() : list[0];
  return a.split(':');
}

function hostClock() {
  const now = new Date();
  const two = (n) => String(n).padStart(2, '0');
  return { date: two(now.getMonth() + 1) + two(now.getDate()),
    time: two(now.getHours()) + two(now.getMinutes()) + two(now.getSeconds()) };
}

// The amount of an approval (field 4) for another than the request's: the
// request's times TIMES, rounded to the cent, or none at all for "-".
function otherAmount(echo, times) {
    if (times === '-')
        delete echo[4];
    else if (times !== undefined && echo[4] !== undefined)
        echo[4] = String(Math.round(Number(echo[4]) * Number(times)));
}

// The message type a "type" action answers under.
function typeOf(mti) {
    if (!/^\d{4}$/.test(mti || ''))
        throw new Error('type needs four digits, not ' + JSON.stringify(mti));
    return mti;
}

// The reply to a request, or null when the action gives none.
// The replies of the German and European hosts. G: the trace number and
// the terminal's identifiers come back, a decline brings its text in field
// 44, and an 0810 the next sequence number (field 57: the eight characters
// of the number in the terminal's character set, as hexadecimal digits, and
// "00"). H: the approval code in field 59, and an 0810 with the host's trace
// number, its clock and, in field 60, a count limit of 5 and the limits of
// card ranges of kind 00 (10 and 50 as bytes).
function familyAnswer(req) {
  const mti = req.mti.slice(0, 2) + String(Number(req.mti[2]) + 1) + '0';
  const g = codec.d.family === 'g';
  const echo = {};
  for (const f of g ? [3, 4, 7, 11, 12, 13, 41, 42, 49] : [3, 4, 7, 11, 12, 13, 41])
    if (req.fields[f] !== undefined) echo[f] = req.fields[f];
  const clock = hostClock();
  if (req.mti[1] === '8') {
    sequence += 1;
    const six = String(sequence).padStart(6, '0');
    const extra = g ? { 57: toEbcdic('00' + six).toString('hex').toUpperCase() + '00' }
                    : { 11: six, 60: '0580000A0032' };
    return { mti, fields: Object.assign(echo, { 12: clock.time, 13: clock.date, 39: '00' }, extra), action: 'netmgmt' };
  }
  const [kind, code, text] = nextAction(req.mti);
  const trace = req.fields[11] || '000000';
  const approval = 'A' + trace.slice(-5);
  const approved = (c) => Object.assign(echo, g ? { 38: approval } : { 59: approval }, { 39: c });
  switch (kind) {
    case 'approve':
    case 'late':
        if (kind === 'approve') otherAmount(echo, text);
        return {mti, fields: approved(code || '00'), action: kind};
    case 'decline':
      return { mti, fields: Object.assign(echo, { 39: code || '05' }, g ? { 44: text || 'DECLINED' } : {}),
        action: kind };
    case 'type':
        return {mti: typeOf(code), fields: approved('00'), action: kind};
    case 'trace':
      echo[11] = String((Number(trace) + 1) % 1000000).padStart(6, '0');
      return { mti, fields: approved('00'), action: kind };
    case 'silent':
    case 'drop':
      return { action: kind };
    default:
      throw new Error('unknown action ' + kind);
  }
}

function answer(req) {
  if (codec.d.family) return familyAnswer(req);
  const mti = req.mti.slice(0, 2) + String(Number(req.mti[2]) + 1) + '0';
  const echo = {};
  for (const f of [3, 4, 7, 11, 12, 13, 22, 41, 42, 49]) if (req.fields[f] !== undefined) echo[f] = req.fields[f];
  const clock = hostClock();
  if (req.mti[1] === '8') {
    // Network management: the host's clock and a new sequence number.
    sequence += 1;
    return { mti, fields: Object.assign(echo, { 12: clock.time, 13: clock.date, 39: '00',
      57: '00' + String(sequence).padStart(6, '0') + '0' }), action: 'netmgmt' };
  }
  const trace = req.fields[11] || '000000';
  const approval = 'A' + trace.slice(-5);
  const reference = '000000' + trace;
  if (req.mti[1] === '5') {
    // Settlement: the batch number and totals of field 63 and the net
    // amount of field 97 are recorded with the host's verdict.
    const totals = req.fields[63] || '';
    const settled = { batch: totals.slice(0, 3), totals: totals.slice(3), net: req.fields[97] || '' };
    if (req.mti[3] === '1' && settledBatches.has(settled.batch)) {
      return { mti, fields: Object.assign(echo, { 37: reference, 39: settledBatches.get(settled.batch) }),
        action: 'repeat', settled };
    }
    const [kind, code, text] = nextAction();
    switch (kind) {
      case 'approve':
      case 'late':
        settledBatches.set(settled.batch, code || '00');
        return { mti, fields: Object.assign(echo, { 37: reference, 39: code || '00' }), action: 'settled', settled,
          late: kind === 'late' };
      case 'decline':
        return { mti, fields: Object.assign(echo, { 37: reference, 39: code || '05', 63: text || 'DECLINED' }),
          action: 'refused', settled };
      case 'silent':
      case 'drop':
        return { action: kind, settled };
      default:
        throw new Error('unknown action ' + kind);
    }
  }
  let [kind, code, text] = nextAction(req.mti);
  const echoed = kind.split('+');
  kind = echoed.shift();
  for (const f of echoed) if (f === '35' || f === '48') if (req.fields[f] !== undefined) echo[f] = req.fields[f];
  switch (kind) {
    case 'approve':
        otherAmount(echo, text);
        return {
            mti,
            fields: Object.assign(echo, {37: reference, 38: approval, 39: code || '00'}),
            action: kind
        };
    case 'decline':
      return { mti, fields: Object.assign(echo, { 37: reference, 39: code || '05', 63: text || 'DECLINED' }),
        action: kind };
    case 'type':
        return {
            mti: typeOf(code),
            fields: Object.assign(echo, {37: reference, 38: approval, 39: '00'}),
            action: kind
        };
    case 'trace':
      echo[11] = String((Number(trace) + 1) % 1000000).padStart(6, '0');
      return { mti, fields: Object.assign(echo, { 37: reference, 38: approval, 39: '00' }), action: kind };
    case 'netmgmt':
      return { mti, fields: Object.assign(echo, { 37: reference, 39: '06' }), action: kind };
    case 'late':
      return { mti, fields: Object.assign(echo, { 37: reference, 38: approval, 39: '00' }), action: kind };
    case 'silent':
    case 'drop':
      return { action: kind };
    default:
      throw new Error('unknown action ' + kind);
  }
}

function frameOut(msg) {
  if (opts.out === 'raw') return msg;
  const body = Buffer.concat([msg, Buffer.from([ETX])]);
  return Buffer.concat([Buffer.from([STX]), body, Buffer.from([lrc(body)])]);
}

// Takes one framed request from the start of buf: {message, used} or null
// while it is incomplete.
function unframe(buf) {
  const need = (n) => { if (buf.length < n) throw new Incomplete('frame'); };
  if (opts.in === 'raw') {
    const d = codec.decode(buf);
    return { message: buf.subarray(0, d.length), used: d.length };
  }
  need(1);
  if (buf[0] !== STX) throw new Error('no STX but ' + buf[0]);
  if (opts.in === 'stx-etx') {
    const end = buf.indexOf(ETX, 1);
    if (end < 0) throw new Incomplete('frame');
    need(end + 2);
    if (lrc(buf.subarray(1, end + 1)) !== buf[end + 1]) throw new Error('bad block check');
    return { message: buf.subarray(1, end), used: end + 2 };
  }
  if (opts.in === 'stx-status') {
    // STX, the status character, the packed message (which may hold any
    // byte, ETX too), ETX and the check of everything after STX.
    need(2);
    const d = codec.decode(buf.subarray(2));
    need(2 + d.length + 2);
    if (buf[2 + d.length] !== ETX) throw new Error('no ETX after the message');
    if (lrc(buf.subarray(1, 2 + d.length + 1)) !== buf[2 + d.length + 1]) throw new Error('bad block check');
    return { message: buf.subarray(2, 2 + d.length), used: 2 + d.length + 2, status: buf.subarray(1, 2).toString('latin1') };
  }
  let start = 1;
  if (opts.in === 'amp-len') {
    need(5);
    start = 5;
  }
  const d = codec.decode(buf.subarray(start));
  need(start + d.length + 1);
  if (opts.in === 'amp-len' && Number(buf.subarray(1, 5).toString('latin1')) !== d.length)
    throw new Error('length ' + buf.subarray(1, 5).toString('latin1') + ' for ' + d.length);
  if (lrc(buf.subarray(1, start + d.length)) !== buf[start + d.length]) throw new Error('bad block check');
  return { message: buf.subarray(start, start + d.length), used: start + d.length + 1 };
}

function serve(socket) {
  let buf = Buffer.alloc(0);
  let held = null;
  let last = null;
  const send = (bytes) => { last = bytes; socket.write(bytes); };
  socket.on('error', () => {});
  socket.on('data', (chunk) => {
    if (held) {
      // A late answer goes out when the engine speaks again.
      socket.write(held);
      held = null;
    }
    buf = Buffer.concat([buf, chunk]);
    while (buf.length) {
      const c = buf[0];
      // Line control characters come between printable messages only: a
      // packed message may well begin with the byte of EOT (type 04xx).
      if (!codec.d.packed && (c === ACK || c === NAK || c === EOT || c === ENQ)) {
        buf = buf.subarray(1);
        if (c === ACK && opts.close === 'after-ack') {
          socket.end();
          return;
        }
        if (c === ACK && opts.out !== 'raw' && opts.close !== 'never') socket.write(Buffer.from([EOT]));
        if (c === NAK && last) socket.write(last);
        continue;
      }
      let got;
      try {
        got = unframe(buf);
      } catch (e) {
        if (e instanceof Incomplete) return;
        log({ n: ++requestCount, check: 'error: ' + e.message, bytes: buf.toString('hex') });
        buf = Buffer.alloc(0);
        return;
      }
      buf = buf.subarray(got.used);
      handle(socket, got.message, send, (bytes) => { held = bytes; }, got.status);
    }
  });
}

function handle(socket, message, send, hold, status) {
  const entry = { n: ++requestCount, bytes: message.toString('hex') };
  if (status !== undefined) entry.status = status;
  let req;
  try {
    req = codec.decode(message);
    Object.assign(entry, { header: req.header, mti: req.mti, fields: req.fields });
    if (req.length !== message.length)
      throw new Error((message.length - req.length) + ' bytes of the frame are left after the message');
    if (!codec.d.packed) {
      const pkg = codec.packageDecode(message, req.length);
      for (const [f, v] of Object.entries(req.fields)) {
        if (pkg[f] !== v) throw new Error('the package reads field ' + f + ' as ' + JSON.stringify(pkg[f]));
      }
      if (pkg[0] !== req.mti) throw new Error('the package reads the type as ' + pkg[0]);
    }
    entry.check = 'ok';
  } catch (e) {
    entry.check = 'error: ' + e.message;
    log(entry);
    return;
  }
  const reply = answer(req);
  entry.action = reply.action;
  if (reply.settled) entry.settled = reply.settled;
  const messageClass = req.mti[1];
  const held = reply.mti && holds.get(messageClass) === 'armed';
  if (held) entry.held = 'yes';
  const troubled = held || !reply.mti ? null : troubleFor(messageClass);
  if (troubled) entry.trouble = troubled;
  account(entry.n, req, reply);
  log(entry);
  if (troubled === 'silent') return;
  if (troubled === 'drop') {
    socket.destroy();
    return;
  }
  if (troubled) {
    const bytes = frameOut(codec.encode(req.header, reply.mti, reply.fields));
    setTimeout(() => { if (!socket.destroyed) socket.write(bytes); }, Number(troubled.slice(5)));
    return;
  }
  if (held) {
    holds.set(messageClass, { socket, bytes: frameOut(codec.encode(req.header, reply.mti, reply.fields)) });
    return;
  }
  if (reply.action === 'silent') return;
  if (reply.action === 'drop') {
    socket.destroy();
    return;
  }
  if (reply.action === 'late' || reply.late) {
    hold(frameOut(codec.encode(req.header, reply.mti, reply.fields)));
    return;
  }
  send(frameOut(codec.encode(req.header, reply.mti, reply.fields)));
  if (opts.close === 'after-answer') socket.end();
}

function command(line) {
  const [verb, messageClass] = line.trim().split(/\s+/);
  if (verb === 'hold') {
    holds.set(messageClass, 'armed');
  } else if (verb === 'calm') {
    calm = true;
  } else if (verb === 'release') {
    const held = holds.get(messageClass);
    holds.delete(messageClass);
    if (held && held !== 'armed' && !held.socket.destroyed) held.socket.write(held.bytes);
  }
}

if (opts.control) {
  let pending = '';
  process.stdin.setEncoding('latin1');
  process.stdin.on('data', (chunk) => {
    pending += chunk;
    for (let at; (at = pending.indexOf('\n')) >= 0;) {
      command(pending.slice(0, at));
      pending = pending.slice(at + 1);
    }
  });
}

const server = net.createServer(serve);
server.listen(opts.port, '127.0.0.1', () => {
  process.stdout.write('listening ' + server.address().port + '\n');
});
process.on('SIGTERM', () => process.exit(0));
// A host whose test died without stopping it goes too.
const parent = process.ppid;
setInterval(() => {
  try {
    process.kill(parent, 0);
  } catch (e) {
    process.exit(0);
  }
}, 1000).unref();
