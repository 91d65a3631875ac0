<?php
// Day numbers as the page's dates count them: days since 30.12.1899.
function encode_date($y, $m, $d) { return intdiv(gmmktime(0, 0, 0, $m, $d, $y), 86400) + 25569; }
function date_text($format, $day) { return gmdate($format, (int)round(($day - 25569) * 86400)); }
function is_leap($y) { return $y % 4 == 0 && ($y % 100 != 0 || $y % 400 == 0); }
// The date moved by n months, its day kept within the new month.
function inc_month($day, $n) {
  $whole = floor($day); $time = $day - $whole;
  [$y, $m, $d] = array_map('intval', explode(' ', gmdate('Y n j', (int)(($whole - 25569) * 86400))));
  $m = $m + $n;
  $y = $y + intdiv($m - 1, 12); $m = ($m - 1) % 12 + 1;
  $last = cal_days($y, $m);
  if ($d > $last) $d = $last;
  return encode_date($y, $m, $d) + $time;
}
function cal_days($y, $m) { return $m == 2 ? (is_leap($y) ? 29 : 28) : (in_array($m, [4, 6, 9, 11]) ? 30 : 31); }
function page() {
  $moved = 0; $totalDays = 0; $leap = 0; ?>

<table class="terms"><tr><th>Policy</th><th>Start</th><th>Instalments</th><th>Ends</th></tr>
<?php for ($i = 1; $i <= 1200; $i++) {
  $y = 2018 + $i % 7; $m = 1 + ($i * 5) % 12; $d = 1 + ($i * 11) % 31;
  if ($m == 2 && $d > 28) {
    if (is_leap($y)) $d = 29; else $d = 28;
  } else if (($m == 4 || $m == 6 || $m == 9 || $m == 11) && $d > 30) $d = 30;
  $start = encode_date($y, $m, $d) + ((9 + $i % 9) * 60 + ($i * 7) % 60) / 1440.0;
  if (is_leap($y)) $leap = $leap + 1; ?>

<tr><td><?= $i ?></td><td><?= date_text('d.m.Y H:i', $start) ?></td><td><?php
  $previous = (int)$start;
  for ($k = 1; $k <= 4; $k++) {
    $due = (int)inc_month($start, $k * 3);
    $wd = ($due + 5) % 7;
    if ($wd == 5) { $due = $due + 2; $moved = $moved + 1; }
    else if ($wd == 6) { $due = $due + 1; $moved = $moved + 1; }
    $totalDays = $totalDays + ($due - $previous);
    if ($k > 1) echo ', ';
    echo date_text('d.m.y', $due), ' (', $due - $previous, ')';
    $previous = $due;
  } ?></td><td><?= date_text('j.n.Y', inc_month($start, 12) - 1) ?></td></tr><?php
} ?>

</table>
<p><?= $moved ?> dates moved off weekends, <?= $totalDays ?> days in all, <?= $leap ?> in leap years</p>
<?php
}
