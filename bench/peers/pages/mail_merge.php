<?php
function replace_first($s, $old, $new) {
  $p = strpos($s, $old);
  return $p === false ? $s : substr_replace($s, $new, $p, strlen($old));
}
function page() {
  $tpl = '<div class="letter">Dear %TITLE% %NAME%,<br>your policy %POLICY% ends on %DATE%. ' .
         'To renew %POLICY% pay %SUM% RUB before %DATE%.<br>Your agent: %AGENT%, tel. %PHONE%.</div>';
  $titles = ['Mr', 'Mrs', 'Ms'];
  $letters = 0; $size = 0; $dear = 0; ?>

<h2>Renewal reminders</h2>
<?php for ($c = 1; $c <= 5000; $c++) {
  $s = $tpl;
  $s = replace_first($s, '%TITLE%', $titles[$c % 3]);
  $s = str_replace('%NAME%', 'Client No. ' . strval($c), $s);
  $s = str_replace('%POLICY%', 'KS-' . strval(500000 + $c * 7), $s);
  $s = str_replace('%DATE%', strval(1 + $c % 28) . '.' . strval(1 + $c % 12) . '.2027', $s);
  $s = str_replace('%SUM%', number_format(1200.0 + ($c % 300) * 7.35, 2, ',', ''), $s);
  $s = str_replace('%AGENT%', 'Agent ' . strval($c % 25), $s);
  $s = str_replace('%PHONE%', '+7 495 ' . strval(2000000 + $c % 25), $s);
  if ($c % 10 == 0) {
    $s = replace_first($s, 'Dear', 'Dear valued');
    $dear = $dear + 1;
  }
  if ($c % 4 == 0) $s = str_replace('<br>', '<br/>', $s);
  $letters = $letters + 1;
  $size = $size + strlen($s);
  if ($c % 50 == 0) echo $s, "\r\n";
} ?>

<p><?= $letters ?> letters, <?= $size ?> characters, <?= $dear ?> valued</p>
<?php
}
