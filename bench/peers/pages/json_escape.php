<?php
function page() {
  $out = '['; $count = 0; $escaped = 0;
  for ($i = 1; $i <= 2500; $i++) {
    $holder = 'Holder "' . strval($i) . '" O\'Neil\\Sons';
    $note = "Line one\r\nline two\ttab </script> end";
    if ($i % 3 == 0) $note = 'Plain note number ' . strval($i);
    $address = strval($i % 90 + 1) . ' Main St., "Block ' . strval($i % 7) . '"';
    $out = $out . '{"id":' . strval($i) . ',"premium":' . number_format(1000.0 + $i * 1.25, 2, '.', '');
    for ($f = 1; $f <= 3; $f++) {
      if ($f == 1) { $key = 'holder'; $raw = $holder; }
      else if ($f == 2) { $key = 'note'; $raw = $note; }
      else { $key = 'address'; $raw = $address; }
      $s = '';
      for ($k = 0; $k < strlen($raw); $k++) {
        $c = $raw[$k];
        if ($c == '"') $s = $s . '\\"';
        else if ($c == '\\') $s = $s . '\\\\';
        else if ($c == "\r") $s = $s . '\\r';
        else if ($c == "\n") $s = $s . '\\n';
        else if ($c == "\t") $s = $s . '\\t';
        else if ($c == '/' && $k > 0 && $raw[$k - 1] == '<') $s = $s . '\\/';
        else $s = $s . $c;
        if (strlen($s) > $k + 1) $escaped = $escaped + 1;
      }
      $out = $out . ',"' . $key . '":"' . $s . '"';
    }
    $out = $out . '}';
    if ($i < 2500) $out = $out . ",\r\n";
    $count = $count + 1;
  }
  $out = $out . ']'; ?>

<script>var policies = <?= $out ?>;</script>
<p><?= $count ?> policies, <?= strlen($out) ?> characters, <?= $escaped ?></p>
<?php
}
