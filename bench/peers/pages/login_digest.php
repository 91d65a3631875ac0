<?php
// The page's one-way digest: the text folded into an 8-byte key, then a
// fixed schedule of xor, product and sum steps, as 16 hexadecimal digits.
function one_way($text) {
  static $schedule = [[0, 4, 2, 4, 7, 1], [6, 2, 5, 0, 7, 3], [2, 0, 1, 2, 3, 1], [3, 3, 4, 7, 5, 2],
                      [2, 4, 6, 1, 3, 0], [5, 4, 0, 4, 7, 2], [0, 1, 5, 4, 5, 4], [0, 5, 6, 0, 2, 1]];
  $text = substr($text, 0, 255);
  $key = [0, 0, 0, 0, 0, 0, 0, 0];
  for ($i = 0; $i < strlen($text); $i++) $key[$i % 8] ^= ord($text[$i]);
  $hex = '0123456789ABCDEF'; $out = '';
  for ($j = 0; $j < 8; $j++) {
    $d = 0;
    foreach ($schedule[$j] as $t) {
      if ($d % 3 == 0) $d = $d ^ $key[$t];
      else if ($d % 3 == 1) $d = ($d * $key[$t]) % 256;
      else $d = ($d + $key[$t]) % 256;
    }
    $out .= $hex[$d & 15] . $hex[$d >> 4];
  }
  return $out;
}
function page() {
  $log = '';
  $ok = 0; $failed = 0; $locked = 0;
  $stored = []; $misses = [];
  for ($u = 0; $u <= 199; $u++) {
    $stored[$u] = one_way('agent' . $u . ':' . 'pw' . ($u * 31 % 997));
    $misses[$u] = 0;
  }
  for ($attempt = 1; $attempt <= 6000; $attempt++) {
    $u = ($attempt * 13) % 200;
    $login = 'agent' . $u;
    if ($attempt % 9 == 0) $pass = 'pw' . $attempt;
    else $pass = 'pw' . ($u * 31 % 997);
    if ($misses[$u] >= 3) {
      $locked = $locked + 1;
      $log .= $login . " locked\r\n";
    } else if (strcmp(one_way($login . ':' . $pass), $stored[$u]) == 0) {
      $ok = $ok + 1;
      $misses[$u] = 0;
      $log .= $login . ' signed in, token ' . one_way($login . $attempt) . "\r\n";
    } else {
      $failed = $failed + 1;
      $misses[$u] = $misses[$u] + 1;
      $log .= $login . ' wrong password (' . $misses[$u] . ")\r\n";
    }
  }
  $text = $log; ?>

<p><?= $ok ?> signed in, <?= $failed ?> wrong, <?= $locked ?> refused; the log has <?= strlen($text) ?> characters</p>
<pre><?= substr($text, strlen($text) - 601, 601) ?></pre>
<?php
}
