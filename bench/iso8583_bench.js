#!/usr/bin/env node
// node iso8583_bench.js DEFINITION FIELDS_JSON ROUNDS ITERATIONS
//
// Times the npm iso_8583 package packing and unpacking one message in the
// wire form, with the formats the ISO 8583 peer of the tests gives it for
// the definition, and prints the medians over the rounds in microseconds
// per message: {"pack": ..., "unpack": ...}. The package is warmed up
// first, so its compiled code is timed, not its start. It takes the message
// type as four ASCII digits (the peer packs them around it); that is the
// package's own form and is timed as such.
'use strict';
const fs = require('fs');
const path = require('path');

const peerDir = path.join(__dirname, '..', 'tests', 'peers', 'iso8583');
const Iso8583 = require(path.join(peerDir, 'node_modules', 'iso_8583'));
const peer = require(path.join(peerDir, 'peer.js'));

function fail(text) {
  process.stderr.write('iso8583_bench: ' + text + '\n');
  process.exit(2);
}

const [file, fieldsFile, roundsText, iterationsText] = process.argv.slice(2);
if (!file || !fieldsFile) fail('usage: iso8583_bench.js DEFINITION FIELDS_JSON ROUNDS ITERATIONS');
const rounds = Number(roundsText || 15);
const iterations = Number(iterationsText || 2000);
const defs = peer.readDefinition(file);
const fields = JSON.parse(fs.readFileSync(fieldsFile, 'latin1'));
const msg = peer.packageMessage(defs, 'wire', fields);
const formats = peer.formatsFor(defs, 'wire', Object.keys(fields));
const every = Object.keys(defs).filter((f) => Number(f) >= 2 && peer.packageFormat(defs[f], 'wire'));
const formatsAll = peer.formatsFor(defs, 'wire', every);

const pack = () => new Iso8583(msg, formats).getRawMessage();
const raw = pack();
if (raw.error) fail(String(raw.error));
const unpack = () => new Iso8583(undefined, formatsAll).getIsoJSON(raw, { lenHeader: false });
const back = unpack();
if (back.error) fail(String(back.error));
for (const f of Object.keys(fields)) {
  if (f !== '0' && back[f] === undefined) fail('field ' + f + ' did not come back');
}

function median(fn) {
  for (let i = 0; i < iterations; ++i) fn();
  const per = [];
  for (let r = 0; r < rounds; ++r) {
    const t0 = process.hrtime.bigint();
    for (let i = 0; i < iterations; ++i) fn();
    const t1 = process.hrtime.bigint();
    per.push(Number(t1 - t0) / 1000 / iterations);
  }
  per.sort((a, b) => a - b);
  const m = per.length >> 1;
  return per.length % 2 ? per[m] : (per[m - 1] + per[m]) / 2;
}

process.stdout.write(JSON.stringify({ pack: median(pack), unpack: median(unpack) }) + '\n');
