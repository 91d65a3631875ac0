<?php
function str_to_int_def($s, $def) { return preg_match('/^[+-]?[0-9]+$/', $s) && abs((float)$s) < 2147483648 ? (int)$s : $def; }
function is_leap($y) { return $y % 4 == 0 && ($y % 100 != 0 || $y % 400 == 0); }
function page() {
  $fieldName = []; $fieldKind = []; $fieldValue = array_fill(0, 36, ''); $fieldErrors = array_fill(0, 36, 0);
  $kinds = 'name,name,name,date,passport,phone,email,text,digits,sum,';
  for ($f = 0; $f <= 35; $f++) {
    $fieldName[$f] = 'field_' . strval($f + 1);
    $rest = $kinds; $k = $f % 10;
    while ($k > 0) { $rest = substr($rest, strpos($rest, ',') + 1); $k = $k - 1; }
    $fieldKind[$f] = substr($rest, 0, strpos($rest, ','));
  }
  $digitChars = '0123456789';
  $forms = 0; $valid = 0; $messages = 0; $report = '';
  for ($applicant = 1; $applicant <= 700; $applicant++) {
    for ($f = 0; $f <= 35; $f++) {
      $v = ($applicant * 31 + $f * 17) % 23;
      $kind = $fieldKind[$f];
      if ($kind == 'name') {
        if ($v == 0) $fieldValue[$f] = ''; else if ($v == 1) $fieldValue[$f] = 'X';
        else $fieldValue[$f] = 'Petrova-' . strval($applicant % 97);
      } else if ($kind == 'date') {
        if ($v == 2) $fieldValue[$f] = '31.02.1980'; else if ($v == 3) $fieldValue[$f] = '1.1.80';
        else $fieldValue[$f] = strval(10 + $v) . '.0' . strval(1 + $v % 9) . '.19' . strval(50 + $v);
      } else if ($kind == 'passport') {
        if ($v == 4) $fieldValue[$f] = '45 07 12345'; else $fieldValue[$f] = '4507 ' . strval(100000 + $applicant * 7);
      } else if ($kind == 'phone') {
        if ($v == 5) $fieldValue[$f] = '+7 (495) 12-34'; else $fieldValue[$f] = '+7 (495) ' . strval(1000000 + $applicant * 13);
      } else if ($kind == 'email') {
        if ($v == 6) $fieldValue[$f] = 'no.at.sign'; else if ($v == 7) $fieldValue[$f] = 'a@b';
        else $fieldValue[$f] = 'client' . strval($applicant) . '@mail.ru';
      } else if ($kind == 'digits') {
        if ($v == 8) $fieldValue[$f] = '12a45'; else $fieldValue[$f] = strval($applicant * 101 + $f);
      } else if ($kind == 'sum') {
        if ($v == 9) $fieldValue[$f] = '-5'; else if ($v == 10) $fieldValue[$f] = '999999999'; else $fieldValue[$f] = strval($v * 15000);
      } else
        if ($v == 11) $fieldValue[$f] = ''; else $fieldValue[$f] = 'Some remarks about the applicant number ' . strval($applicant);
    }
    $errors = ''; $count = 0;
    for ($f = 0; $f <= 35; $f++) {
      $s = $fieldValue[$f]; $kind = $fieldKind[$f]; $msg = '';
      if ($s == '' && $kind != 'text') $msg = 'is required';
      else if ($kind == 'name') {
        if (strlen($s) < 2) $msg = 'is too short';
        else if (strlen($s) > 40) $msg = 'is too long';
      } else if ($kind == 'date') {
        if (strlen($s) != 10 || substr($s, 2, 1) != '.' || substr($s, 5, 1) != '.') $msg = 'must be written dd.mm.yyyy';
        else {
          $d = str_to_int_def(substr($s, 0, 2), 0); $m = str_to_int_def(substr($s, 3, 2), 0); $y = str_to_int_def(substr($s, 6, 4), 0);
          if ($m < 1 || $m > 12) $msg = 'has no such month';
          else {
            $days = 31;
            if ($m == 2) { if (is_leap($y)) $days = 29; else $days = 28; }
            else if ($m == 4 || $m == 6 || $m == 9 || $m == 11) $days = 30;
            if ($d < 1 || $d > $days) $msg = 'has no such day';
            else if ($y < 1900 || $y > 2026) $msg = 'has a wrong year';
          }
        }
      } else if ($kind == 'passport') {
        if (strlen($s) != 11 || substr($s, 4, 1) != ' ') $msg = 'must be written 0000 000000';
      } else if ($kind == 'phone') {
        $n = 0;
        for ($i = 0; $i < strlen($s); $i++) if (strpos($digitChars, $s[$i]) !== false) $n = $n + 1;
        if ($n != 11) $msg = 'must have 11 digits';
      } else if ($kind == 'email') {
        $at = strpos($s, '@');
        if ($at === false || $at < 1) $msg = 'needs a name before @';
        else if (strpos(substr($s, $at + 1), '.') === false) $msg = 'needs a domain after @';
      } else if ($kind == 'digits') {
        for ($i = 0; $i < strlen($s); $i++) if (strpos($digitChars, $s[$i]) === false) $msg = 'may hold digits only';
      } else if ($kind == 'sum') {
        $amount = str_to_int_def($s, -1);
        if ($amount < 0) $msg = 'must be a sum';
        else if ($amount > 50000000) $msg = 'is over the limit';
      }
      if ($msg != '') {
        $errors = $errors . '<li>' . $fieldName[$f] . ' (' . $kind . ') ' . $msg . '</li>';
        $fieldErrors[$f] = $fieldErrors[$f] + 1;
        $count = $count + 1;
      }
    }
    $forms = $forms + 1;
    if ($count == 0) $valid = $valid + 1;
    else {
      $messages = $messages + $count;
      $report = $report . '<div class="form"><b>Applicant ' . strval($applicant) . '</b><ul>' . $errors . "</ul></div>\r\n";
    }
  } ?>

<?= $report ?>

<table class="fields"><?php for ($f = 0; $f <= 35; $f++) if ($fieldErrors[$f] > 0) { ?><tr><td><?= $fieldName[$f] ?></td><td><?= $fieldKind[$f] ?></td><td><?= $fieldErrors[$f] ?></td></tr><?php } ?></table>
<p><?= $forms ?> forms, <?= $valid ?> valid, <?= $messages ?> messages</p>
<?php
}
