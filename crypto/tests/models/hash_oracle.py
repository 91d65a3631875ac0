"""Reads lines "ALGORITHM PARAMETER HEXDATA" and prints one hexadecimal digest
a line, computed by the models beside this file:
  tiger PASSES, haval DIGESTBYTES:PASSES, snefru - , snefru-standard - ,
  sapphire DIGESTBYTES, square - ."""
import sys

sys.path.insert(0, __import__("os").path.dirname(__file__))

_tiger_table = None


def run(name, param, data):
    global _tiger_table
    if name == "tiger":
        import tiger_model
        if _tiger_table is None:
            _tiger_table = tiger_model.generate_sboxes()
        return tiger_model.digest(data, _tiger_table, int(param))
    if name == "haval":
        import haval_model
        size, passes = param.split(":")
        return haval_model.digest(data, int(size), int(passes))
    if name == "snefru":
        import snefru_model
        return snefru_model.variant(data)
    if name == "snefru-standard":
        import snefru_model
        return snefru_model.standard(data)
    if name == "sapphire":
        import sapphire_model
        return sapphire_model.digest(data, int(param))
    if name == "square":
        import square_model
        return square_model.hash_digest(data)
    raise SystemExit("unknown algorithm " + name)


for line in sys.stdin:
    fields = line.split()
    if not fields:
        continue
    name, param = fields[0], fields[1]
    data = bytes.fromhex(fields[2]) if len(fields) > 2 else b""
    sys.stdout.write(run(name, param, data).hex() + "\n")
