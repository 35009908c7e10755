// Mail over SMTP (nodemailer to smtp-server, read back by mailparser) and MQTT messaging (mqtt
// to aedes): servers and clients of npm packages on loopback ports.
import { SMTPServer } from "smtp-server";
import { simpleParser } from "mailparser";
import nodemailer from "nodemailer";
import aedes from "aedes";

import { createServer } from "node:net";
import mqtt from "mqtt";

const received = [];
const smtp = new SMTPServer({
  authOptional: true, disabledCommands: ["STARTTLS"], logger: false,
  onData(stream, session, callback) {
    simpleParser(stream).then((mail) => { received.push(mail); callback(); }, callback);
  },
});
await new Promise((r) => smtp.listen(0, "127.0.0.1", r));
const port = smtp.server.address().port;
const transport = nodemailer.createTransport({ host: "127.0.0.1", port, secure: false, ignoreTLS: true });
const info = await transport.sendMail({
  from: "Ann <ann@example.test>", to: "bo@example.test", subject: "Grüße ✓", text: "plain body",
  html: "<p>html <b>body</b></p>", attachments: [{ filename: "a.txt", content: "attached text" }],
});
console.log(info.accepted.join(), info.rejected.length, /^250/.test(info.response));
const mail = received[0];
console.log(mail.subject, mail.from.text, mail.to.text, mail.text.trim(), mail.html.trim(), mail.attachments.map((a) => a.filename + ":" + a.content.toString()).join());
transport.close();
await new Promise((r) => smtp.close(r));

const broker = await aedes.createBroker();
const server = createServer(broker.handle);
await new Promise((r) => server.listen(0, "127.0.0.1", r));
const url = `mqtt://127.0.0.1:${server.address().port}`;
const sub = await mqtt.connectAsync(url, { clientId: "sub" });
const got = new Promise((resolve) => { const seen = []; sub.on("message", (t, m, p) => { seen.push(`${t}=${m} q${p.qos}${p.retain ? " retained" : ""}`); if (seen.length === 3) resolve(seen); }); });
await sub.subscribeAsync(["sensors/+/temp", "alerts/#"], { qos: 1 });
const pub = await mqtt.connectAsync(url, { clientId: "pub" });
await pub.publishAsync("sensors/a/temp", "21.5", { qos: 1 });
await pub.publishAsync("alerts/fire/now", "!", { qos: 0 });
await pub.publishAsync("sensors/b/temp", Buffer.from("19"), { qos: 1 });
console.log((await got).join(" | "));
await pub.publishAsync("state/door", "open", { retain: true, qos: 1 });
const late = await mqtt.connectAsync(url, { clientId: "late" });
const retained = new Promise((r) => late.on("message", (t, m, p) => r(`${t}=${m} retain=${p.retain}`)));
await late.subscribeAsync("state/#");
console.log(await retained);
await Promise.all([sub.endAsync(), pub.endAsync(), late.endAsync()]);
await new Promise((r) => broker.close(r));
await new Promise((r) => server.close(r));
console.log("done");
