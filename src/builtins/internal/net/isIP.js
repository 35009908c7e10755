// internal:net/isIP: the address tests node:net, node:dns, node:dgram and node:tls share. Both
// read the text part by part: dotted decimals without leading zeros, and hex groups with at most
// one "::" standing for the zero groups left out, a dotted quad allowed in the last two groups.
var decimalPart = /^(?:0|[1-9][0-9]{0,2})$/;
var hexGroup = /^[0-9a-fA-F]{1,4}$/;
var zoneText = /^[0-9a-zA-Z.:-]+$/;

function isIPv4(s) {
  var parts = `${s}`.split(".");
  if (parts.length !== 4)
    return false;
  for (var part of parts) {
    if (!decimalPart.test(part) || Number(part) > 255)
      return false;
  }
  return true;
}

// The number of 16-bit groups `half` holds (a dotted quad counts two, and only where `last`
// allows one at its end), or -1 when it is not a run of groups.
function groupCount(half, last) {
  if (half === "")
    return 0;
  var parts = half.split(":");
  var count = 0;
  for (var i = 0; i < parts.length; i++) {
    if (hexGroup.test(parts[i]))
      count += 1;
    else if (last && i === parts.length - 1 && isIPv4(parts[i]))
      count += 2;
    else
      return -1;
  }
  return count;
}

function isIPv6(s) {
  var text = `${s}`;
  // A zone index ("%eth0") may follow the address.
  var zone = text.indexOf("%");
  if (zone !== -1) {
    if (!zoneText.test(text.slice(zone + 1)))
      return false;
    text = text.slice(0, zone);
  }
  var halves = text.split("::");
  if (halves.length > 2)
    return false;
  if (halves.length === 1)
    return groupCount(text, true) === 8;
  var before = groupCount(halves[0], false);
  var after = groupCount(halves[1], true);
  return before >= 0 && after >= 0 && before + after <= 7;
}

function isIP(s) {
  if (isIPv4(s))
    return 4;
  if (isIPv6(s))
    return 6;
  return 0;
}

export default { isIP, isIPv4, isIPv6 };
