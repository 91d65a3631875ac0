<?php
// One policy's 20 fields through PDO with a persistent connection, as
// policy.htm reads them through sql and Fld.
$db = new PDO('firebird:dbname=@DATABASE@;charset=WIN1251', 'SYSDBA', 'masterkey',
  [PDO::ATTR_PERSISTENT => true, PDO::ATTR_ERRMODE => PDO::ERRMODE_EXCEPTION]);
$query = $db->prepare('select P.NUM as NUM, P.COMPANY as COMPANY, C.NAME as COMPANY_NAME, P.HOLDER as HOLDER, ' .
  'P.ISSUED as ISSUED, P.STARTS as STARTS, P.PREMIUM as PREMIUM, P.SUM_INSURED as SUM_INSURED, ' .
  'upper(P.HOLDER) as HOLDER_UPPER, char_length(P.HOLDER) as HOLDER_LENGTH, P.NUM + 1 as NEXT_NUM, P.PREMIUM * 2 as PREMIUM_TWICE, ' .
  'extract(year from P.ISSUED) as ISSUED_YEAR, extract(month from P.ISSUED) as ISSUED_MONTH, extract(day from P.ISSUED) as ISSUED_DAY, extract(hour from P.STARTS) as STARTS_HOUR, ' .
  'datediff(day from P.ISSUED to P.STARTS) as DAYS_TO_START, char_length(C.NAME) as COMPANY_NAME_LENGTH, substring(P.HOLDER from 1 for 6) as HOLDER_START, \'POL-\' || P.NUM || \'-\' || P.COMPANY as POLICY_CODE ' .
  'from POLICIES P left join COMPANY C on C.UI = P.COMPANY where P.NUM = ?');
$query->execute([1]);
$row = $query->fetch(PDO::FETCH_ASSOC);
$query->closeCursor();
function field($row, $name) { return htmlspecialchars((string)($row[$name] ?? ''), ENT_QUOTES, 'Windows-1251'); }
?>
<html><head><title>Policy</title></head><body>
<table>
<tr><th>NUM</th><td><?= field($row, 'NUM') ?></td></tr>
<tr><th>COMPANY</th><td><?= field($row, 'COMPANY') ?></td></tr>
<tr><th>COMPANY_NAME</th><td><?= field($row, 'COMPANY_NAME') ?></td></tr>
<tr><th>HOLDER</th><td><?= field($row, 'HOLDER') ?></td></tr>
<tr><th>ISSUED</th><td><?= field($row, 'ISSUED') ?></td></tr>
<tr><th>STARTS</th><td><?= field($row, 'STARTS') ?></td></tr>
<tr><th>PREMIUM</th><td><?= field($row, 'PREMIUM') ?></td></tr>
<tr><th>SUM_INSURED</th><td><?= field($row, 'SUM_INSURED') ?></td></tr>
<tr><th>HOLDER_UPPER</th><td><?= field($row, 'HOLDER_UPPER') ?></td></tr>
<tr><th>HOLDER_LENGTH</th><td><?= field($row, 'HOLDER_LENGTH') ?></td></tr>
<tr><th>NEXT_NUM</th><td><?= field($row, 'NEXT_NUM') ?></td></tr>
<tr><th>PREMIUM_TWICE</th><td><?= field($row, 'PREMIUM_TWICE') ?></td></tr>
<tr><th>ISSUED_YEAR</th><td><?= field($row, 'ISSUED_YEAR') ?></td></tr>
<tr><th>ISSUED_MONTH</th><td><?= field($row, 'ISSUED_MONTH') ?></td></tr>
<tr><th>ISSUED_DAY</th><td><?= field($row, 'ISSUED_DAY') ?></td></tr>
<tr><th>STARTS_HOUR</th><td><?= field($row, 'STARTS_HOUR') ?></td></tr>
<tr><th>DAYS_TO_START</th><td><?= field($row, 'DAYS_TO_START') ?></td></tr>
<tr><th>COMPANY_NAME_LENGTH</th><td><?= field($row, 'COMPANY_NAME_LENGTH') ?></td></tr>
<tr><th>HOLDER_START</th><td><?= field($row, 'HOLDER_START') ?></td></tr>
<tr><th>POLICY_CODE</th><td><?= field($row, 'POLICY_CODE') ?></td></tr>
</table>
</body></html>
