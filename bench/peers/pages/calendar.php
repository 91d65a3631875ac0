<?php
// A day number as the page's dates count them: days since 30.12.1899.
function encode_date($y, $m, $d) { return intdiv(gmmktime(0, 0, 0, $m, $d, $y), 86400) + 25569; }
function date_text($format, $day) { return gmdate($format, ($day - 25569) * 86400); }
function page() {
  $weekends = 0; $days = 0;
  for ($y = 2000; $y <= 2039; $y++)
    for ($m = 1; $m <= 12; $m++) {
      $first = encode_date($y, $m, 1);
      $count = ($m == 12 ? encode_date($y + 1, 1, 1) : encode_date($y, $m + 1, 1)) - $first;
      $wd = ($first + 5) % 7; ?>
<h3><?= date_text('m.Y', $first) ?> (<?= $count ?> days<?php if (date_text('L', $first) == '1' && $m == 2) echo ', leap' ?>)</h3>
<table class="month"><tr>
<?php for ($i = 1; $i <= $wd; $i++) echo '<td></td>';
    for ($d = 1; $d <= $count; $d++) {
      $day = $first + $d - 1;
      if ($wd == 5 || $wd == 6) {
        $weekends = $weekends + 1; ?><td class="off" title="<?= date_text('d.m.Y', $day) ?>"><?= date_text('j', $day) ?></td><?php
      } else { ?><td title="<?= date_text('d.m.Y', $day) ?>"><?= date_text('j', $day) ?></td><?php }
      $wd = $wd + 1;
      if ($wd == 7) { echo '</tr>', "\n", '<tr>'; $wd = 0; }
      $days = $days + 1;
    } ?></tr></table>
<?php } ?>
<p><?= $days ?> days, <?= $weekends ?> at weekends</p>
<?php
}
