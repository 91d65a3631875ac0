<?php
// A day number as the page's dates count them: days since 30.12.1899.
function encode_date($y, $m, $d) { return intdiv(gmmktime(0, 0, 0, $m, $d, $y), 86400) + 25569; }
function date_text($format, $day) { return gmdate($format, ($day - 25569) * 86400); }
function is_leap($y) { return $y % 4 == 0 && ($y % 100 != 0 || $y % 400 == 0); }
function cal_days($y, $m) { return $m == 2 ? (is_leap($y) ? 29 : 28) : (in_array($m, [4, 6, 9, 11]) ? 30 : 31); }
function inc_month($day, $n) {
  [$y, $m, $d] = array_map('intval', explode(' ', date_text('Y n j', $day)));
  $m = $m + $n;
  $y = $y + intdiv($m - 1, 12); $m = ($m - 1) % 12 + 1;
  $last = cal_days($y, $m);
  if ($d > $last) $d = $last;
  return encode_date($y, $m, $d);
}
function page() {
  $today = encode_date(2026, 12, 1);
  $perMonth = array_fill(0, 13, 0); $perWeekday = array_fill(0, 7, 0); $monthNames = [];
  $dayNames = ['Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat', 'Sun'];
  for ($k = 0; $k <= 12; $k++) $monthNames[$k] = date_text('m.Y', inc_month($today, $k));
  $moved = 0; $soon = 0; $late = 0; $steps = 0; ?>

<table class="renewals">
<tr><th>Policy</th><th>Started</th><th>Term</th><th>Renewal</th><th>Due</th><th>Days</th></tr>
<?php for ($i = 1; $i <= 3000; $i++) {
  if ($i % 3 == 0) $start = inc_month(encode_date(2015 + $i % 11, 1, 31), ($i * 7) % 12);
  else $start = encode_date(2015 + $i % 11, 1 + ($i * 7) % 12, 1 + ($i * 13) % 28);
  if ($i % 3 == 0) $term = 12; else if ($i % 3 == 1) $term = 6; else $term = 3;
  $k = 1; $renewal = inc_month($start, $term);
  while ($renewal <= $today) {
    $k = $k + 1;
    $renewal = inc_month($start, $term * $k);
    $steps = $steps + 1;
  }
  $wd = ($renewal + 5) % 7;
  $due = $renewal;
  if ($wd == 5) $due = $renewal - 1;
  else if ($wd == 6) $due = $renewal - 2;
  if ($due != $renewal) $moved = $moved + 1;
  $days = $due - $today;
  if ($days <= 30) $soon = $soon + 1;
  if (is_leap(intval(date_text('Y', $due)))) $late = $late + 1;
  $m = (intval(date_text('Y', $due)) - 2026) * 12 + intval(date_text('n', $due)) - 12;
  if ($m >= 0 && $m <= 12) $perMonth[$m] = $perMonth[$m] + 1;
  $perWeekday[($due + 5) % 7] = $perWeekday[($due + 5) % 7] + 1;
  if ($days <= 45) { ?>

<tr><td>KS-<?= 100000 + $i ?></td><td><?= date_text('d.m.Y', $start) ?></td><td><?= $term ?></td><td><?= date_text('d.m.Y', $renewal) ?> <?= $dayNames[$wd] ?></td><td><?= date_text('d.m.Y', $due) ?></td><td><?= $days ?></td></tr>
<?php }
} ?>

</table>
<table class="months"><tr><?php for ($k = 0; $k <= 12; $k++) { ?><td><?= $monthNames[$k] ?>: <?= $perMonth[$k] ?></td><?php } ?></tr></table>
<p><?php for ($k = 0; $k <= 6; $k++) echo $dayNames[$k], ' ', $perWeekday[$k], '; ' ?></p>
<p><?= $moved ?> moved off weekends, <?= $soon ?> within 30 days, <?= $late ?> in leap years, <?= $steps ?> steps</p>
<?php
}
