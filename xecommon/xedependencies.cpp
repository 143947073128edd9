#include "xedependencies.h"

#include <boost/graph/adjacency_list.hpp>
#include <boost/graph/exception.hpp>
#include <boost/graph/topological_sort.hpp>

#include <iterator>
#include <sstream>

std::string XeDependenciesBase::description(bool full) const
{
    std::ostringstream out;
    writeDescription(out, full);
    return out.str();
}

std::ostream& XeDependenciesBase::writeDescription(std::ostream& out, bool /*full*/) const
{
    return out << "<no description available>";
}

XeDependenciesBase::VertexList XeDependenciesBase::topo_sort(std::size_t vertices,
                                                             const EdgeList& edges) const
{
    // Set-based out-edges: the same edge stated twice (a before b, b after a)
    // counts once, and successors are visited in ascending number.
    using Graph = boost::adjacency_list<boost::setS, boost::vecS, boost::directedS>;
    Graph graph(edges.begin(), edges.end(), vertices);
    VertexList finished;
    finished.reserve(vertices);
    try
    {
        boost::topological_sort(graph, std::back_inserter(finished));
    }
    catch (const boost::not_a_dag& e)
    {
        XE_THROW(Cycle(std::string("XeDependencies cycle: ") + e.what() + "\n" + description(false)));
    }
    // topological_sort writes vertices in finishing order.
    return VertexList(finished.rbegin(), finished.rend());
}
