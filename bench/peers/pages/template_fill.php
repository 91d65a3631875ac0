<?php
function page() {
  $template = "Dear {NAME},\r\n" .
    "thank you for choosing us. Your policy {POLICY} covers {SUM} from {START} for {TERM} years.\r\n" .
    "Your agent {AGENT} will call you about policy {POLICY} within three days. \r\n" .
    "If anything in policy {POLICY} is not as agreed, {NAME}, please tell {AGENT} or write to {MAIL}.\r\n" .
    "The premium for {SUM} is {PREMIUM} a year.\r\n" . 'Yours sincerely, {AGENT}';
  $keys = ['{NAME}', '{POLICY}', '{SUM}', '{START}', '{TERM}', '{AGENT}', '{MAIL}', '{PREMIUM}', '{UNUSED}'];
  $vals = array_fill(0, 9, '');
  $total = 0; $replaced = 0; $letter = '';
  for ($c = 1; $c <= 3000; $c++) {
    $vals[0] = 'Client ' . strval($c); $vals[1] = 'P-' . strval(700000 + $c * 3);
    $vals[2] = strval(100 + $c % 50) . ' 000 RUB'; $vals[3] = strval(1 + $c % 28) . '.0' . strval(1 + $c % 9) . '.2025';
    $vals[4] = strval(1 + $c % 10); $vals[5] = 'Agent ' . strval($c % 40);
    $vals[6] = 'office' . strval($c % 5) . '@insurer.ru'; $vals[7] = number_format((100 + $c % 50) * 12.75, 2, ',', '');
    $vals[8] = '';
    $letter = $template;
    for ($k = 0; $k <= 8; $k++) {
      $key = $keys[$k]; $p = strpos($letter, $key);
      while ($p !== false) {
        if ($k % 2 == 0)
          $letter = substr($letter, 0, $p) . $vals[$k] . substr($letter, $p + strlen($key));
        else
          $letter = substr_replace($letter, $vals[$k], $p, strlen($key));
        $replaced = $replaced + 1;
        $p = strpos($letter, $key);
      }
    }
    $total = $total + strlen($letter);
  } ?>
<pre><?= $letter ?></pre>
<p><?= $replaced ?> replaced, <?= $total ?> characters</p>
<?php
}
