#!/usr/bin/env node
// ISO 8583 peer for the engine's builder and parser tests. It decodes and
// encodes messages with the iso_8583 package from the npm registry, a codec
// nobody here wrote, driven by one of the engine's definition files.
//
//   node peer.js decode DEFINITION wire|working   message bytes on stdin, fields as JSON on stdout
//   node peer.js encode DEFINITION wire|working   fields as JSON on stdin, message bytes on stdout
//   node peer.js serve                            one request a line on stdin, one answer a line on stdout
//
// A request of "serve" is "decode" or "encode", the form and the definition
// file's path and the input, the last two in hexadecimal, apart by blanks; its
// answer is the status the command would have ended with (0, or 2 where it
// refuses) and the output in hexadecimal. One process then answers a whole
// test instead of one process for each message.
//
// Field values in the JSON: text fields as text, numeric fields as their
// digits, fields of a "b" code as hexadecimal digits of their bytes; "0" is
// the message type. The package takes the message type as four ASCII digits:
// for the wire form, where the definition packs it into BCD bytes, the peer
// unpacks and packs those bytes around the package. Format codes the package
// has no kind for (N, zz, ss, eee, ZZ, SS, LL, LLL) make the peer refuse.
'use strict';
const fs = require('fs');
const Iso8583 = require('iso_8583');

// A refusal: the command ends with status 2 and the text on stderr.
class Refusal extends Error {}

function fail(text) {
  throw new Refusal(text);
}

// The definition file: "number","name","code" per line.
function readDefinition(file) {
  const defs = {};
  for (const raw of fs.readFileSync(file, 'latin1').split(/\r?\n/)) {
    if (!raw.trim()) continue;
    const values = raw.split(',').map((v) => v.replace(/"/g, '').trim());
    defs[Number(values[0])] = values[2];
  }
  return defs;
}

// The package's format of one of our codes, or nothing when it has none.
function packageFormat(code, form) {
  if (code === 'll') return { ContentType: 'ans', LenType: 'llvar', MaxLen: 99, Label: code };
  if (code === 'lll') return { ContentType: 'ans', LenType: 'lllvar', MaxLen: 999, Label: code };
  const m = /^([A-Za-z])(\d+)$/.exec(code || '');
  if (!m) return null;
  const len = Number(m[2]);
  if (m[1] === 'N') return null;
  if (m[1] === 'n') {
    // Packed BCD on the wire: the package reads it as bytes in hexadecimal.
    if (form === 'wire') return { ContentType: 'b', LenType: 'fixed', MaxLen: 2 * Math.ceil(len / 2), Label: code };
    return { ContentType: 'n', LenType: 'fixed', MaxLen: len, Label: code };
  }
  if (m[1] === 'b') return { ContentType: 'b', LenType: 'fixed', MaxLen: 2 * len, Label: code };
  return { ContentType: 'ans', LenType: 'fixed', MaxLen: len, Label: code };
}

function formatsFor(defs, form, fields) {
  const formats = {};
  for (const f of fields) {
    const n = Number(f);
    if (n < 2) continue;
    const fmt = packageFormat(defs[n], form);
    if (!fmt) fail('field ' + n + ' has code ' + defs[n] + ', which the package cannot carry');
    formats[n] = fmt;
  }
  // The bitmaps: bytes on the wire, hexadecimal digits in the working form.
  formats[1] = { ContentType: form === 'wire' ? 'b' : 'an', LenType: 'fixed', MaxLen: 16, Label: 'bitmap' };
  return formats;
}

function mtiDigits(defs) {
  const m = /^n(\d+)$/.exec(defs[-1] || '');
  if (!m) fail('the message type must be numeric');
  return Number(m[1]);
}

function decode(defs, form, bytes) {
  let buf = bytes;
  if (form === 'wire') {
    const digits = mtiDigits(defs);
    const n = Math.ceil(digits / 2);
    const mti = buf.subarray(0, n).toString('hex').slice(-digits);
    buf = Buffer.concat([Buffer.from(mti, 'latin1'), buf.subarray(n)]);
  }
  // Every field may come; the formats of all defined fields are given.
  const all = Object.keys(defs).filter((f) => Number(f) >= 2 && packageFormat(defs[f], form));
  const formats = formatsFor(defs, form, all);
  const config = { lenHeader: false };
  if (form === 'working') config.bitmapEncoding = 'utf8';
  const json = new Iso8583(undefined, formats).getIsoJSON(buf, config);
  if (json.error) fail(String(json.error));
  for (const f of Object.keys(json)) {
    if (formats[f] && formats[f].ContentType === 'b') json[f] = json[f].toUpperCase();
    // Numeric fields come as their last digits (a pad nibble dropped).
    const m = /^n(\d+)$/.exec(defs[f] || '');
    if (m && Number(f) >= 2) json[f] = json[f].slice(-Number(m[1]));
  }
  return json;
}

// The fields as the package takes them.
function packageMessage(defs, form, fields) {
  const msg = {};
  for (const [f, v] of Object.entries(fields)) {
    const n = Number(f);
    const m = /^n(\d+)$/.exec(defs[n] || '');
    // Numeric fields on the wire are BCD bytes: left-padded to whole bytes.
    msg[f] = m && n >= 2 && form === 'wire' ? v.padStart(2 * Math.ceil(Number(m[1]) / 2), '0') : v;
  }
  return msg;
}

function encode(defs, form, fields) {
  const msg = packageMessage(defs, form, fields);
  const formats = formatsFor(defs, form, Object.keys(fields));
  const iso = new Iso8583(msg, formats);
  let raw = iso.getRawMessage();
  if (raw.error) fail(String(raw.error));
  if (form === 'wire') {
    const digits = mtiDigits(defs);
    const mti = raw.subarray(0, 4).toString('latin1').padStart(2 * Math.ceil(digits / 2), '0');
    raw = Buffer.concat([Buffer.from(mti, 'hex'), raw.subarray(4)]);
  }
  return raw;
}

// The output of one command.
function run(cmd, file, form, input) {
  if (!cmd || !file || (form !== 'wire' && form !== 'working')) fail('usage: peer.js decode|encode DEFINITION wire|working');
  const defs = readDefinition(file);
  if (cmd === 'decode') return Buffer.from(JSON.stringify(decode(defs, form, input)) + '\n', 'utf8');
  if (cmd === 'encode') return encode(defs, form, JSON.parse(input.toString('latin1')));
  fail('unknown command ' + cmd);
}

function serve() {
  let pending = '';
  process.stdin.setEncoding('latin1');
  process.stdin.on('data', (chunk) => {
    pending += chunk;
    for (let end; (end = pending.indexOf('\n')) >= 0; pending = pending.slice(end + 1)) {
      const [cmd, form, file, input] = pending.slice(0, end).split(' ');
      let answer;
      try {
        const out = run(cmd, Buffer.from(file || '', 'hex').toString('latin1'), form, Buffer.from(input || '', 'hex'));
        answer = '0 ' + out.toString('hex');
      } catch (e) {
        // As the command alone would end: 2 on a refusal, 1 on a fault.
        process.stderr.write((e instanceof Refusal ? 'peer: ' + e.message : String(e.stack)) + '\n');
        answer = (e instanceof Refusal ? '2' : '1') + ' ';
      }
      process.stdout.write(answer + '\n');
    }
  });
}

function main() {
  const [cmd, file, form] = process.argv.slice(2);
  try {
    if (cmd === 'serve') serve();
    else process.stdout.write(run(cmd, file, form, fs.readFileSync(0)));
  } catch (e) {
    if (!(e instanceof Refusal)) throw e;
    process.stderr.write('peer: ' + e.message + '\n');
    process.exit(2);
  }
}

// Run by hand or by the tests; the benchmark takes the formats from here.
if (require.main === module) main();
module.exports = { readDefinition, packageFormat, formatsFor, packageMessage };
