#include "cli/adaptercommand.h"

int AdapterCommand::execute(Session& session, const QCommandLineParser& parser)
{
    if (const int refused = prepare(session, parser); refused != 0)
        return refused;
    const ResolvedAdapter adapter = session.resolve(parser.positionalArguments().constFirst());
    if (adapter.exitCode != 0)
        return adapter.exitCode;
    return executeAt(session, adapter, parser);
}

QString adapterLabel(const ResolvedAdapter& adapter)
{
    return adapter.name.isEmpty() ? adapter.address
                                  : QStringLiteral("%1 (%2)").arg(adapter.name, adapter.address);
}
