<?php
// A day number as the page's dates count them: days since 30.12.1899.
function encode_date($y, $m, $d) { return intdiv(gmmktime(0, 0, 0, $m, $d, $y), 86400) + 25569; }
function date_text($format, $day) { return gmdate($format, ($day - 25569) * 86400); }
function page() {
  $dayNames = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];
  $adults = 0; $longest = 0; $weekendStarts = 0; ?>
<table class="policies">
<tr><th>Holder</th><th>Born</th><th>Age</th><th>From</th><th>To</th><th>Days</th></tr>
<?php for ($i = 1; $i <= 4000; $i++) {
  $by = 1940 + $i % 67; $bm = 1 + ($i * 7) % 12; $bd = 1 + ($i * 11) % 28;
  $sy = 2020 + $i % 6; $sm = 1 + ($i * 5) % 12; $sd = 1 + ($i * 3) % 28;
  $birth = encode_date($by, $bm, $bd);
  $start = encode_date($sy, $sm, $sd);
  $term = 1 + $i % 10;
  $finish = encode_date($sy + $term, $sm, $sd) - 1;
  $age = intval(date_text('Y', $start)) - intval(date_text('Y', $birth));
  if (date_text('md', $start) < date_text('md', $birth)) $age = $age - 1;
  if ($age >= 18) $adults = $adults + 1;
  $days = $finish - $start + 1;
  if ($days > $longest) $longest = $days;
  $wd = ($start + 5) % 7;
  if ($wd >= 5) $weekendStarts = $weekendStarts + 1;
  $cls = $i % 2 == 0 ? 'even' : 'odd'; ?>
<tr class="<?= $cls ?>"><td>Holder <?= $i ?></td><td><?= date_text('d.m.Y', $birth) ?></td><td><?= $age ?></td><td><?= $dayNames[$wd] ?> <?= date_text('d.m.Y', $start) ?></td><td><?= date_text('d.m.Y', $finish) ?></td><td><?= $days ?></td></tr>
<?php } ?>
</table>
<p><?= $adults ?> adults, longest term <?= $longest ?> days, <?= $weekendStarts ?> start at a weekend</p>
<?php
}
