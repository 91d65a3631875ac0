<?php
require_once __DIR__ . '/conversions.php';
function page() {
  $grand = 0.0; $rows = 0; ?>

<h2>Repayment plans</h2>
<?php for ($loan = 1; $loan <= 90; $loan++) {
  $amount = 50000.0 + $loan * 2500.0;
  $yearRate = 9.5 + ($loan % 7) * 0.75;
  $rate = $yearRate / 1200.0;
  $months = 12 + ($loan % 5) * 12;
  $pay = $amount * $rate / (1.0 - pow(1.0 + $rate, -$months * 1.0));
  $pay = rnd($pay * 100.0) / 100.0;
  $balance = $amount; $paid = 0.0; ?>

<table class="plan"><caption>Loan <?= $loan ?>: <?= fixed('%.2f', $amount) ?> at <?= fixed('%.2f', $yearRate) ?>% for <?= $months ?> months, <?= fixed('%.2f', $pay) ?> a month</caption>
<tr><th>Month</th><th>Principal</th><th>Interest</th><th>Balance</th></tr>
<?php for ($m = 1; $m <= $months; $m++) {
    $interest = rnd($balance * $rate * 100.0) / 100.0;
    $principal = $pay - $interest;
    if ($m == $months) $principal = $balance;
    $balance = $balance - $principal;
    if (abs($balance) < 0.005) $balance = 0.0;
    $paid = $paid + $interest;
    if ($m % 2 == 0) $cls = 'even'; else $cls = 'odd';
    echo '<tr class="', $cls, '"><td>', $m, '</td><td>', fixed('%10.2f', $principal), '</td><td>', fixed('%8.2f', $interest), '</td><td>', fixed('%12.2f', $balance), '</td></tr>';
    $rows = $rows + 1;
  }
  $grand = $grand + $paid; ?>

<tr><td colspan="2">Interest paid</td><td colspan="2"><?= fixed('%.2f', $paid) ?></td></tr></table>
<?php } ?>

<p><?= $rows ?> rows, interest in all <?= fixed('%.2f', $grand) ?></p>
<?php
}
