#!/usr/bin/env node
// Writes a table-format (dBase III) batch for the batch transmit tests with
// the dbffile package from the npm registry, a dBase writer nobody here
// wrote, and reads it back with the same package to report what it holds.
//
//   node write_table.js FILE < spec.json
//
// spec.json: {"fields": [{"name": "CODE", "type": "C", "size": 2}, ...],
//             "records": [{"CODE": "C1", ...}, ...],
//             "deleted": [1]}           record indexes to mark deleted
// The writer has no call that deletes a record; a record is marked deleted
// the way dBase marks it, by the flag byte in front of it, at the offset the
// package itself reports, and the package's reader must then see it deleted.
// Prints one JSON line: {"records": N, "deleted": [...], "headerLength": H,
// "recordLength": L} as read back.
'use strict';
const fs = require('fs');
const { DBFFile, DELETED } = require('dbffile');

async function main() {
  const file = process.argv[2];
  if (!file) throw new Error('usage: write_table.js FILE < spec.json');
  const spec = JSON.parse(fs.readFileSync(0, 'utf8'));
  if (fs.existsSync(file)) fs.unlinkSync(file);
  const dbf = await DBFFile.create(file, spec.fields, { fileVersion: 0x03 });
  await dbf.appendRecords(spec.records);
  const written = await DBFFile.open(file);
  const fd = fs.openSync(file, 'r+');
  for (const i of spec.deleted || []) {
    fs.writeSync(fd, Buffer.from('*'), 0, 1, written._headerLength + i * written._recordLength);
  }
  fs.closeSync(fd);
  const check = await DBFFile.open(file, { includeDeletedRecords: true });
  const rows = await check.readRecords(check.recordCount);
  const deleted = [];
  rows.forEach((r, i) => { if (r[DELETED]) deleted.push(i); });
  process.stdout.write(JSON.stringify({
    records: check.recordCount, deleted,
    headerLength: check._headerLength, recordLength: check._recordLength,
  }) + '\n');
}

main().catch((e) => { process.stderr.write('write_table: ' + e.message + '\n'); process.exit(2); });
