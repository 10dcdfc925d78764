// Reads licence magnetic stripes, one a line, from standard input and
// writes for each the fields the aamva package finds, one JSON object a
// line. Run by the device tests; runnable by hand: node peer.js < tracks.txt
'use strict';
const aamva = require('aamva');
const lines = require('fs').readFileSync(0, 'latin1').split('\n').filter((l) => l.length > 0);
for (const line of lines) {
  const r = aamva.stripe ? aamva.stripe(line) : aamva.parse(line);
  const name = r.name || {};
  process.stdout.write(JSON.stringify({
    state: r.state,
    city: r.city,
    name: [name.last, name.first, name.middle].filter((p) => p).join(' '),
    address: r.address,
    iin: r.iso_iin,
    dl: r.dl,
    expiry: r.expiration_date,
    birthday: r.birthday,
    postal: r.postal_code,
    class: r.class,
    height: r.height,
    weight: r.weight,
    hair: r.hair_color,
    eyes: r.eye_color,
  }) + '\n');
}
