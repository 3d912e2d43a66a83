#pragma once
// An independent reader of the session journal's file format, standard
// library only: a python3 script that checks the framing, the header and
// end records and the sizes of the fixed records, and prints "ok", the
// record count and the counts of events, effect results, checkpoints and
// screenshot marks. Its records are left in `records` as (kind, payload)
// pairs for code appended to the script.

namespace vorlin::test {

inline constexpr const char* kJournalWalker = R"PY(
import struct, sys
data = open(sys.argv[1], 'rb').read()
assert len(data) >= 16, 'short'
assert data[:8] == b'VRLNSJNL', 'magic'
assert struct.unpack('<Q', data[8:16])[0] == 0x85b8fd1dbe99016e, 'format word'
pos, records = 16, []
while pos < len(data):
    assert len(data) - pos >= 5, 'cut head'
    kind, n = struct.unpack('<BI', data[pos:pos + 5])
    assert 1 <= kind <= 6, 'kind %d' % kind
    assert n <= 0x110000, 'length'
    payload = data[pos + 5:pos + 5 + n]
    assert len(payload) == n, 'cut payload'
    records.append((kind, payload))
    pos += 5 + n
kinds = [k for k, _ in records]
assert kinds[0] == 1 and kinds.count(1) == 1, 'one header first'
assert kinds[-1] == 6 and kinds.count(6) == 1, 'one end last'
proto, = struct.unpack('<Q', records[0][1][:8])
assert proto == 0x096c8aa4730c11ec, 'protocol'
end = records[-1][1]
assert len(end) == 32, 'end size'
counts = struct.unpack('<4Q', end)
found = tuple(kinds.count(k) for k in (2, 3, 4, 5))
assert counts == found, 'counts %r vs %r' % (counts, found)
for k, p in records:
    if k == 4:
        assert len(p) == 24, 'checkpoint size'
    if k == 2:
        assert 1 <= p[0] <= 26, 'event code'
    if k == 3:
        plen, = struct.unpack('<I', p[9:13])
        slen, = struct.unpack('<I', p[13 + plen:17 + plen])
        assert len(p) == 228 + plen + slen, 'effect size'
print('ok', len(records), *found)
)PY";

}  // namespace vorlin::test
