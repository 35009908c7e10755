exports.version = "1.2.3";
exports.helper = (n) => n + 1;
